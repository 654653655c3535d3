// The shared modal: focus kept inside, Escape and a press beside it close,
// focus goes back; confirm and prompt answers; the shortcuts dialog search.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { withApp, toastShown } from './support/harness.mjs';

const focusedText = (page) => page.evaluate(() => document.activeElement?.textContent?.trim() || document.activeElement?.getAttribute('aria-label') || document.activeElement?.tagName);

test('shortcuts dialog: search, focus trap, Escape and focus return', async (t) => {
  await withApp(t, {}, async ({ page }) => {
    await page.getByTestId('welcome').waitFor();
    const opener = page.getByRole('button', { name: /Buka proyek/ });
    await opener.focus();
    await page.evaluate(() => window.__tkFrame.menu('shortcuts'));
    const dlg = page.getByTestId('shortcuts-dialog');
    await dlg.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('placeholder')), 'Cari pintasan…');

    await page.keyboard.type('Shift');
    const labels = await dlg.locator('.shortcut-row').allInnerTexts();
    assert.ok(labels.length > 0);
    for (const l of labels) assert.ok(l.includes('Shift'), `${l} holds Shift`);
    await page.keyboard.press('Control+a');
    await page.keyboard.type('tidak ada yang begini');
    await dlg.getByText('Tidak ada pintasan yang cocok.').waitFor();

    // The only focusables are the close button and the search field: Tab cycles between them.
    await page.keyboard.press('Tab');
    assert.equal(await focusedText(page), 'Tutup');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('placeholder')), 'Cari pintasan…');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focusedText(page), 'Tutup');

    await page.keyboard.press('Escape');
    await dlg.waitFor({ state: 'detached' });
    assert.match(await focusedText(page), /Buka proyek/);
  });
});

test('confirm and prompt settle with the answer the user gave', async (t) => {
  await withApp(t, {}, async ({ page }) => {
    await page.getByTestId('welcome').waitFor();
    const ask = (kind, ...args) =>
      page.evaluate(([k, a]) => {
        window.__tkAnswer = undefined;
        window.__tkFrame[k](...a).then((v) => (window.__tkAnswer = v));
      }, [kind, args]);
    const answer = async () => {
      await page.waitForFunction(() => window.__tkAnswer !== undefined);
      return page.evaluate(() => window.__tkAnswer);
    };
    const dlg = page.getByTestId('confirm-dialog');

    // Prompt: the input gets the focus with its value; Enter confirms.
    await ask('prompt', 'Nama topik', 'Habitat');
    await dlg.waitFor();
    await page.waitForFunction(() => document.activeElement?.tagName === 'INPUT');
    await page.keyboard.press('End');
    await page.keyboard.type(' alami');
    await page.keyboard.press('Enter');
    assert.equal(await answer(), 'Habitat alami');

    // Prompt cancelled with Escape answers null.
    await ask('prompt', 'Nama topik', 'x');
    await dlg.waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await answer(), null);

    // Confirm: Tab from the last button wraps to the first focusable.
    await ask('confirm', 'Hapus entitas?', 'Entitas dipindah ke Sampah.\nBisa dipulihkan.', 'Hapus', true);
    await dlg.waitFor();
    assert.equal(await dlg.locator('.dialog-message').innerText(), 'Entitas dipindah ke Sampah.\nBisa dipulihkan.');
    assert.match(await dlg.getByRole('button', { name: 'Hapus' }).getAttribute('class'), /danger/);
    await dlg.getByRole('button', { name: 'Hapus' }).focus();
    await page.keyboard.press('Tab');
    assert.equal(await focusedText(page), 'Tutup');
    // A press beside the dialog answers false.
    await page.mouse.click(10, 10);
    assert.equal(await answer(), false);

    await ask('confirm', 'Lanjut?');
    await dlg.getByRole('button', { name: 'Lanjutkan' }).click();
    assert.equal(await answer(), true);
    await dlg.waitFor({ state: 'detached' });
  });
});

test('new-project dialog creates a project named after the chosen path', async (t) => {
  await withApp(t, { dialogPath: (home) => path.join(home, 'Proyek Baru.tanakora') }, async ({ server, page }) => {
    await page.getByRole('button', { name: /Proyek baru/ }).first().click();
    const dlg = page.getByTestId('new-project-dialog');
    await dlg.waitFor();
    assert.equal(await dlg.getByRole('radio', { checked: true }).innerText().then((t) => t.split('\n')[0]), 'Mulai kosong');
    await dlg.getByRole('radio', { name: /Topik standar flora & fauna/ }).click();
    await dlg.getByRole('button', { name: 'Pilih lokasi & buat' }).click();
    await toastShown(page, 'Proyek "Proyek Baru" dibuat');
    await page.getByTestId('home').waitFor();
    assert.equal(await page.getByTestId('project-title').innerText(), 'Proyek Baru');
    const info = await server.ipc('project_info');
    assert.equal(info.title, 'Proyek Baru');
    assert.equal(info.path, server.dialogPath);
  });
});
