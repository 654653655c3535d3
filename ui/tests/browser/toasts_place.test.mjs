// Toasts never lie over a control the user reaches for next: the buttons
// an export leaves on screen, and the media tab's "Dari koleksi" and zoom
// slider under a toast the workspace shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { withApp, pickTaxon, screenshot, toastShown } from './support/harness.mjs';

const box = (loc) => loc.evaluate((el) => el.getBoundingClientRect().toJSON());
const overlap = (a, b) => a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1;

async function clearOfToasts(page, controls, what) {
  const toasts = await page.getByTestId('toast').evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON()));
  assert.ok(toasts.length > 0, `a toast is shown over ${what}`);
  for (const [name, loc] of controls) {
    if (!(await loc.isVisible())) continue;
    const b = await box(loc);
    for (const t of toasts) assert.ok(!overlap(t, b), `the toast lies over ${name} (${what}): ${JSON.stringify(t)} / ${JSON.stringify(b)}`);
  }
}

for (const size of [{ width: 1360, height: 860 }, { width: 720, height: 480 }]) {
  const tag = `${size.width}x${size.height}`;
  test(`toasts keep clear of the controls at ${tag}`, async (t) => {
    const dialogPath = (home) => path.join(home, 'hasil.csv');
    await withApp(t, { dialogPath, coreOnly: true, ...size }, async ({ page }) => {
      await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
      await page.getByTestId('home').waitFor();

      // The export screen: its result buttons come with the toast.
      await page.evaluate(() => (window.__tkFrame.state.view = 'export'));
      const view = page.getByTestId('export-view');
      await view.locator('[data-format="csv"]').click();
      await view.getByTestId('export-run').scrollIntoViewIfNeeded();
      await view.getByTestId('export-run').click();
      await toastShown(page, 'Ekspor CSV selesai', { kind: 'ok' });
      await view.getByRole('button', { name: 'Buka hasil' }).waitFor();
      await page.getByTestId('toast').first().waitFor();
      await clearOfToasts(page, [
        ['"Ekspor CSV"', view.getByTestId('export-run')],
        ['"Buka hasil"', view.getByRole('button', { name: 'Buka hasil' })],
        ['"Tampilkan di folder"', view.getByRole('button', { name: 'Tampilkan di folder' })],
        ['"Pilih"', view.getByRole('button', { name: 'Pilih', exact: true })],
      ], 'the export screen');
      await screenshot(page, `toasts-export-${tag}`);

      // The workspace's media tab.
      await page.evaluate(() => (window.__tkFrame.state.view = 'taxa'));
      await page.getByTestId('ws-row').first().waitFor();
      await pickTaxon(page, 'Rafflesia arnoldii');
      const fromCollection = page.getByRole('button', { name: 'Dari koleksi' });
      await fromCollection.scrollIntoViewIfNeeded();
      await page.evaluate(() => window.__tkFrame.showToast('Keterangan disimpan', 'ok'));
      await page.getByTestId('toast').filter({ hasText: 'Keterangan disimpan' }).waitFor();
      await clearOfToasts(page, [
        ['"Dari koleksi"', fromCollection],
        ['the zoom slider', page.getByRole('slider', { name: 'Ukuran' })],
      ], 'the media tab');
      await screenshot(page, `toasts-media-${tag}`);
    });
  });
}
