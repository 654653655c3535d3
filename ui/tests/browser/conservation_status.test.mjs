// The settings card "Status konservasi": the copy in use is described, and
// the update saves an edited address before it downloads from it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { withApp, screenshot, toastShown } from './support/harness.mjs';

test('settings: conservation status card describes the data and reports a failed update', async (t) => {
  await withApp(t, { dialogPath: (home) => path.join(home, 'Status.tanakora') }, async ({ server, page }) => {
    await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
    await page.getByTestId('home').waitFor();
    await page.locator('[data-view="settings"]').click();
    const card = page.getByTestId('conservation-status');
    await card.getByRole('heading', { name: 'Status konservasi' }).waitFor();
    const line = card.getByTestId('status-data-line');
    await line.waitFor();
    assert.equal(await line.textContent(), '2018-12-28 (bawaan aplikasi) · P.106: 910 jenis · CITES: 16285 taksa (berlaku sejak 21 April 2017)');
    const field = card.getByLabel('URL berkas status-konservasi.json');
    assert.match(await field.getAttribute('placeholder'), /^https:\/\/.*\/status-konservasi\.json$/);

    // A refused local address: nothing leaves the machine.
    await field.fill('http://127.0.0.1:9/status-konservasi.json');
    await screenshot(page, 'settings-conservation-status');
    await card.getByRole('button', { name: 'Perbarui data status' }).click();
    await toastShown(page, /^Tidak dapat mengunduh data status: /);
    const prefs = await server.ipc('prefs_get');
    assert.equal(prefs.statusUrl, 'http://127.0.0.1:9/status-konservasi.json');
    assert.equal(await line.textContent(), '2018-12-28 (bawaan aplikasi) · P.106: 910 jenis · CITES: 16285 taksa (berlaku sejak 21 April 2017)');
  });
});
