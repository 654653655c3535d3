// The update check and install through the desktop bridge. The page gets a
// `window.__tanakora` like the shell's: core commands go on to the
// devserver, the updater's and the process's are answered here, as the
// shell's updater would (check, download events, install, restart).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { withApp, screenshot } from './support/harness.mjs';

function fakeShell(cfg) {
  const handlers = new Map();
  const fire = (name, payload) => (handlers.get(name) ?? []).forEach((h) => h(payload));
  const count = (k) => localStorage.setItem(k, String(Number(localStorage.getItem(k) || 0) + 1));
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  let es = null;
  window.__tanakora = {
    async invoke(command, args) {
      const fail = localStorage.getItem('test.installFail');
      switch (command) {
        case 'shell_update_check':
          count('test.checks');
          return { currentVersion: '0.2.0', version: cfg.version, date: '2026-12-01 08:30:00.25 +00:00:00', body: 'Perbaikan impor.\nPeta lebih cepat.' };
        case 'shell_update_install':
          fire('update', { event: 'Started', data: { contentLength: 4096 } });
          for (let i = 0; i < 4; i++) {
            await wait(150);
            fire('update', { event: 'Progress', data: { chunkLength: 1024 } });
          }
          if (fail) throw fail;
          // The download stays on until the test has seen its progress, so a
          // busy machine cannot skip past the state being checked.
          while (!localStorage.getItem('test.installGo')) await wait(20);
          return null;
        case 'shell_version':
          return '0.2.1';
        case 'shell_restart':
          count('test.restarts');
          return null;
      }
      const res = await fetch(`/ipc/${command}`, { method: 'POST', body: JSON.stringify(args) });
      const body = await res.json();
      if (!res.ok) throw body.error;
      return body;
    },
    listen(event, handler) {
      if (event !== 'update') {
        es ??= new EventSource('/events');
        const h = (e) => handler(JSON.parse(e.data));
        es.addEventListener(event, h);
        return () => es.removeEventListener(event, h);
      }
      const list = handlers.get(event) ?? [];
      list.push(handler);
      handlers.set(event, list);
      return () => list.splice(list.indexOf(handler), 1);
    },
  };
}

const ls = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);

test('automatic check, skipping a version, install and reopening after the restart', async (t) => {
  await withApp(t, { dialogPath: (home) => path.join(home, 'Pembaruan.tanakora') }, async ({ server, page }) => {
    await page.context().addInitScript(fakeShell, { version: '0.3.0' });
    await page.reload();
    await page.getByTestId('welcome').waitFor();

    // Never checked: the check runs by itself a few seconds after start.
    const dlg = page.getByTestId('update-dialog');
    await dlg.waitFor();
    const text = await dlg.innerText();
    assert.match(text, /0\.2\.0[\s\S]*0\.3\.0/);
    assert.match(text, /· dirilis 1 Desember 2026/);
    assert.match(text, /Perbaikan impor\.\nPeta lebih cepat\./);
    await screenshot(page, 'update-dialog');
    assert.ok(Number(await ls(page, 'tk.update.last')) > Date.now() - 60000);

    await dlg.getByRole('button', { name: 'Lewati versi ini' }).click();
    await dlg.waitFor({ state: 'detached' });
    assert.equal(await ls(page, 'tk.update.skip'), '0.3.0');

    // A day later the automatic check runs again but keeps quiet about the skipped version.
    await page.evaluate(() => localStorage.setItem('tk.update.last', String(Date.now() - 21 * 3600 * 1000)));
    await page.reload();
    await page.getByTestId('welcome').waitFor();
    await page.waitForFunction(() => localStorage.getItem('test.checks') === '2');
    assert.equal(await dlg.count(), 0);

    // The settings still offer it; the dialog opens without a new check.
    await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
    await page.getByTestId('home').waitFor();
    await page.locator('[data-view="settings"]').click();
    assert.equal(await page.getByTestId('app-version').innerText(), '0.2.1', 'the version comes from the shell');
    await page.getByRole('button', { name: 'Versi 0.3.0 tersedia' }).click();
    await dlg.waitFor();

    // A failed install stays in the dialog with the updater's message.
    await page.evaluate(() => localStorage.setItem('test.installFail', 'Error: tanda tangan paket tidak cocok'));
    await dlg.getByRole('button', { name: 'Pasang & mulai ulang' }).click();
    await dlg.getByText('Pembaruan gagal: tanda tangan paket tidak cocok').waitFor();
    assert.equal(await ls(page, 'tk.update.reopen'), null);
    assert.equal(await ls(page, 'test.restarts'), null);

    // "Coba lagi": progress, no closing while busy, then the restart with the project remembered.
    await page.evaluate(() => localStorage.removeItem('test.installFail'));
    await dlg.getByRole('button', { name: 'Coba lagi' }).click();
    await dlg.getByText(/^Mengunduh… \d+ (B|KB) dari 4 KB$/).waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await dlg.count(), 1);
    await page.evaluate(() => localStorage.setItem('test.installGo', '1'));
    await dlg.getByText('Memasang… aplikasi akan dimulai ulang dan proyek dibuka kembali.').waitFor();
    await page.waitForFunction(() => localStorage.getItem('test.restarts') === '1');
    assert.equal(await ls(page, 'tk.update.reopen'), server.dialogPath);

    // The next start opens that project and forgets the key.
    await page.reload();
    await page.getByTestId('home').waitFor();
    assert.equal(await page.getByTestId('project-title').innerText(), (await server.ipc('project_info')).title);
    assert.equal((await server.ipc('project_info')).path, server.dialogPath);
    assert.equal(await ls(page, 'tk.update.reopen'), null);
  });
});
