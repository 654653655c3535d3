// The settings card "Layanan web": its preferences go out with "Simpan
// preferensi", and emptying the web-service cache reports what it removed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { withApp, screenshot, toastShown } from './support/harness.mjs';

test('settings: web services card saves its preferences and empties the cache', async (t) => {
  await withApp(t, { dialogPath: (home) => path.join(home, 'Layanan.tanakora') }, async ({ server, page }) => {
    await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
    await page.getByTestId('home').waitFor();
    await page.locator('[data-view="settings"]').click();
    const card = page.getByTestId('web-services');
    await card.getByRole('heading', { name: 'Layanan web' }).waitFor();
    assert.equal(await card.locator('select[name="nameSourcePlants"]').inputValue(), 'powo');
    assert.equal(await card.locator('select[name="nameSourceAnimals"]').inputValue(), 'gbif');
    assert.deepEqual(await card.locator('select[name="nameSourcePlants"] option').evaluateAll((os) => os.map((o) => o.value)), ['powo', 'gbif', 'worms', 'col']);

    await card.locator('input[name="wsTimeoutSec"]').fill('45');
    await card.locator('select[name="nameSourcePlants"]').selectOption('worms');
    await card.locator('select[name="nameSourceAnimals"]').selectOption('col');
    await screenshot(page, 'settings-web-services');
    await page.getByTestId('save-prefs').click();
    await toastShown(page, 'Preferensi disimpan');
    const prefs = await server.ipc('prefs_get');
    assert.equal(prefs.wsTimeoutSec, 45);
    assert.equal(prefs.nameSourcePlants, 'worms');
    assert.equal(prefs.nameSourceAnimals, 'col');

    await card.getByRole('button', { name: 'Kosongkan cache layanan web' }).click();
    await toastShown(page, '0 entri cache layanan web dihapus');
  });
});
