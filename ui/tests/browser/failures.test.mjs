// Failures reach the user as toasts carrying the core's own message, and
// leave the screen as it was.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { withApp, toastShown } from './support/harness.mjs';

const cases = [
  {
    name: 'a folder without a database',
    folder: 'Kosong.tanakora',
    prepare: (dir) => fs.mkdirSync(dir, { recursive: true }),
    kind: 'error',
    text: 'Bukan proyek Tanakora yang valid (data.sqlite tidak ditemukan)',
  },
  {
    name: 'a folder without the project extension',
    folder: 'Dokumen',
    prepare: (dir) => fs.mkdirSync(dir, { recursive: true }),
    kind: 'warn',
    text: 'Pilih folder proyek berakhiran .tanakora (atau .kelvora dari versi lama)',
  },
];

for (const c of cases) {
  test(`opening ${c.name} shows its toast and stays on the welcome screen`, async (t) => {
    await withApp(t, { dialogPath: (home) => path.join(home, c.folder) }, async ({ server, page }) => {
      c.prepare(server.dialogPath);
      await page.getByTestId('welcome').waitFor();
      await page.getByRole('button', { name: /Buka proyek/ }).click();
      await toastShown(page, c.text, { kind: c.kind, exact: true });
      assert.equal(await page.getByTestId('welcome').count(), 1);
    });
  });
}

test('without native dialogs the browser says so, and nothing breaks', async (t) => {
  await withApp(t, {}, async ({ page }) => {
    await page.getByTestId('welcome').waitFor();
    await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
    await toastShown(page, 'Tidak tersedia di peramban', { kind: 'error' });
    await page.getByRole('button', { name: /Proyek baru/ }).first().click();
    await page.getByTestId('new-project-dialog').waitFor();
  });
});

test('views show their title and are marked current; missing commands fail as toasts', async (t) => {
  await withApp(t, { dialogPath: (home) => path.join(home, 'Contoh Tanakora.tanakora') }, async ({ page }) => {
    await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
    await page.getByTestId('home').waitFor();
    const views = [['import', 'Impor data'], ['export', 'Ekspor']];
    for (const [id, title] of views) {
      await page.locator(`[data-view="${id}"]`).click();
      await page.locator('.view-head h1', { hasText: title }).waitFor();
      assert.equal(await page.getByTestId('empty-view').count(), 0);
      assert.equal(await page.locator(`[data-view="${id}"]`).getAttribute('aria-current'), 'page');
    }
    // The taxa workspace narrows the sidebar to its icons.
    await page.locator('[data-view="taxa"]').click();
    assert.equal(await page.getByTestId('sidebar').evaluate((el) => el.getBoundingClientRect().width), 58);
    await page.locator('[data-view="home"]').click();
    assert.equal(await page.getByTestId('sidebar').evaluate((el) => el.getBoundingClientRect().width), 228);

    // A command the core does not have yet answers an error, shown as it came.
    await page.evaluate(() => window.__tkFrame.invoke('perintah_tak_dikenal', {}).catch((e) => window.__tkFrame.showError(e)));
    await toastShown(page, 'Command perintah_tak_dikenal not found', { kind: 'error', exact: true });
  });
});

test('a window narrower than 1000 px keeps the narrow sidebar on every view', async (t) => {
  await withApp(t, { dialogPath: (home) => path.join(home, 'Sempit.tanakora'), width: 900, height: 700 }, async ({ page }) => {
    await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
    await page.getByTestId('home').waitFor();
    assert.equal(await page.getByTestId('sidebar').evaluate((el) => el.getBoundingClientRect().width), 58);
    await page.setViewportSize({ width: 1200, height: 700 });
    await page.waitForFunction(() => document.querySelector('[data-testid="sidebar"]').getBoundingClientRect().width === 228);
  });
});

test('a recent project whose folder is gone cannot be opened but can be removed with Delete', async (t) => {
  await withApp(t, { dialogPath: (home) => path.join(home, 'Hilang.tanakora') }, async ({ server, page }) => {
    await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
    await page.getByTestId('home').waitFor();
    await page.evaluate(() => window.__tkFrame.menu('project-close'));
    await page.getByTestId('welcome').waitFor();
    fs.rmSync(server.dialogPath, { recursive: true, force: true });
    await page.reload();

    const entry = page.getByTestId('recent-list').locator('.recent-item').first();
    await entry.getByText('Tidak ditemukan', { exact: true }).waitFor();
    const open = entry.locator('.recent-open');
    assert.equal(await open.getAttribute('aria-disabled'), 'true');
    assert.equal(await open.getAttribute('title'), `${server.dialogPath} — Delete: hapus dari daftar`);
    await open.click({ force: true });
    assert.equal(await page.getByTestId('welcome').count(), 1);

    await open.focus();
    await page.keyboard.press('Delete');
    await page.getByText('Belum ada proyek. Buat proyek baru atau coba proyek contoh.').waitFor();
    assert.deepEqual((await server.ipc('prefs_get')).recent, []);
  });
});
