// The settings view saves through prefs_set and project_settings_set, and the
// menu items that change preferences or make backups.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { withApp, screenshot, toastShown, until } from './support/harness.mjs';

async function openSample(page) {
  await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
  await page.getByTestId('home').waitFor();
}

test('settings: preferences, look, project info and the update check', async (t) => {
  await withApp(t, { dialogPath: (home) => path.join(home, 'Setelan.tanakora') }, async ({ server, page }) => {
    await openSample(page);
    await page.locator('[data-view="settings"]').click();
    const view = page.getByTestId('settings');
    await view.waitFor();
    for (const h of ['Proyek ini', 'Tampilan', 'Cadangan otomatis', 'Pembaruan aplikasi'])
      await view.getByRole('heading', { name: h }).waitFor();
    await screenshot(page, 'settings');
    assert.equal(
      await view.getByTestId('app-version').innerText(),
      '0.2.0',
      'a browser shows the version the build was made with',
    );

    // "Simpan preferensi" sends the copy, keeping the recent list the core
    // wrote when the sample opened (after the interface read the preferences).
    await view.locator('input[name="backupKeep"]').fill('25');
    await view.locator('input[name="defaultAuthor"]').fill('Tim Herbarium');
    await view.getByTestId('save-prefs').click();
    await toastShown(page, 'Preferensi disimpan');
    let prefs = await server.ipc('prefs_get');
    assert.equal(prefs.backupKeep, 25);
    assert.equal(prefs.defaultAuthor, 'Tim Herbarium');
    assert.deepEqual(prefs.recent, [server.dialogPath]);

    // Theme and palette apply and save at once.
    await view.getByRole('button', { name: 'Gelap' }).click();
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    await view.getByRole('button', { name: /Hijau Hutan/ }).click();
    await page.waitForFunction(() => document.documentElement.dataset.palette === 'hutan');
    await until(page, async () => (await window.__tkFrame.invoke('prefs_get', {})).palette === 'hutan');
    prefs = await server.ipc('prefs_get');
    assert.equal(prefs.theme, 'dark');
    assert.deepEqual(prefs.recent, [server.dialogPath]);
    await screenshot(page, 'settings-dark');
    await view.getByRole('button', { name: 'Ikuti sistem' }).click();
    await page.waitForFunction(() => !document.documentElement.hasAttribute('data-theme'));

    // The automatic update check switch saves on its own.
    await view.locator('input[name="updateCheck"]').uncheck();
    await until(page, async () => (await window.__tkFrame.invoke('prefs_get', {})).updateCheck === false);

    // Project info replaces the project everywhere.
    await view.locator('input[name="title"]').fill('Flora Kebun Raya');
    await view.locator('textarea[name="description"]').fill('Koleksi hidup.');
    await view.getByRole('button', { name: 'Simpan info proyek' }).click();
    await toastShown(page, 'Info proyek disimpan');
    assert.equal(await page.getByTestId('project-title').innerText(), 'Flora Kebun Raya');
    assert.equal((await server.ipc('project_info')).description, 'Koleksi hidup.');

    // A manual update check in a browser warns with the shell's answer.
    await view.getByRole('button', { name: 'Periksa sekarang' }).click();
    await toastShown(page, /^Tidak bisa memeriksa pembaruan: /, { kind: 'warn' });
  });
});

test('menu: text size, backup and help toasts, ignored ids', async (t) => {
  await withApp(t, { dialogPath: (home) => path.join(home, 'Menu.tanakora') }, async ({ server, page }) => {
    await page.getByTestId('welcome').waitFor();
    const menu = (id) => page.evaluate((i) => window.__tkFrame.menu(i), id);

    // Without a project the view ids do nothing; help still answers.
    await menu('go-taxa');
    await menu('prefs');
    await menu('help');
    await toastShown(
      page,
      'Panduan: Ctrl+K untuk pencarian global & perintah, Ctrl+/ untuk semua pintasan keyboard. Semua perubahan tersimpan otomatis.',
      { exact: true },
    );
    assert.equal(await page.getByTestId('welcome').count(), 1);

    await openSample(page);
    for (let i = 0; i < 3; i++) await menu('text-bigger');
    assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--editor-font')), '18px');
    await until(page, async () => (await window.__tkFrame.invoke('prefs_get', {})).editorFontSize === 18);
    for (let i = 0; i < 25; i++) await menu('text-bigger');
    assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--editor-font')), '30px');
    await menu('text-reset');
    assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--editor-font')), '15px');

    await menu('backup');
    await toastShown(page, /^Cadangan dibuat: backup-.*\.sqlite$/, { kind: 'ok' });

    // An entity action from home switches to the workspace, which says what
    // it lacks when no taxon is selected.
    await menu('ent-preview');
    await page.locator('.view-head h1', { hasText: 'Entitas & Topik' }).waitFor();
    await toastShown(page, 'Pilih satu entitas dulu di panel Entitas');
    assert.ok((await server.ipc('prefs_get')).recent.length === 1);
  });
});
