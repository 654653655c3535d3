// The template manager of the settings view and the page preview, against
// the real core: a built-in exported to a package and imported back (asking
// before it replaces the installed copy), copied and deleted; a species page
// previewed with two templates.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { withApp, screenshot, toastShown, toastsSeen, pickTaxon, until } from './support/harness.mjs';

async function openSample(page, home, view) {
  await page.evaluate(
    async ([p, v]) => {
      const f = window.__tkFrame;
      f.state.project = await f.invoke('project_create', {
        path: p,
        title: 'Flora Contoh',
        sample: true,
        blankColumns: false,
      });
      f.state.families = await f.invoke('families_list');
      f.state.subsets = await f.invoke('subsets_list');
      f.state.view = v;
    },
    [path.join(home, 'Template.tanakora'), view],
  );
}

test('template manager: export, import with replace, copy and delete', async (t) => {
  const dialogPath = (home) => path.join(home, 'Template Modern.zip');
  await withApp(t, { dialogPath, coreOnly: true }, async ({ server, page }) => {
    await openSample(page, server.home, 'settings');
    const card = page.getByTestId('template-manager');
    await card.getByRole('heading', { name: 'Template halaman informasi' }).waitFor();
    const rows = card.getByTestId('template-row');
    await rows.nth(2).waitFor();
    assert.deepEqual(await rows.evaluateAll((els) => els.map((e) => e.dataset.id)), ['modern', 'rimbara', 'editorial']);

    await rows.filter({ hasText: 'Modern' }).getByRole('button', { name: 'Ekspor' }).click();
    await toastShown(page, 'Template "Modern" diekspor');
    assert.equal(fs.readFileSync(server.dialogPath).subarray(0, 2).toString(), 'PK');

    await card.getByRole('button', { name: 'Impor template…' }).click();
    await toastShown(page, 'Template "Modern" dipasang — pilih di Ekspor atau Pratinjau');
    const mine = card.locator('[data-id="modern-saya"]');
    await mine.getByText('dasar: Modern').waitFor();
    const installed = (await server.ipc('templates_list')).find((x) => x.id === 'modern-saya');
    fs.writeFileSync(path.join(installed.path, 'catatan-saya.html'), 'x');

    // The same package again: asked by name, replaced once confirmed.
    await card.getByRole('button', { name: 'Impor template…' }).click();
    const ask = page.getByTestId('confirm-dialog');
    await ask.getByText('Ganti template "Modern"?').waitFor();
    const asked = (await toastsSeen(page)).length;
    await screenshot(page, 'template-replace-confirm');
    await ask.getByRole('button', { name: 'Ganti' }).click();
    await toastShown(page, 'Template "Modern" dipasang — pilih di Ekspor atau Pratinjau', { since: asked });
    assert.equal(fs.existsSync(path.join(installed.path, 'catatan-saya.html')), false);

    // A copy of the installed one under its offered name would take its id.
    await mine.getByRole('button', { name: 'Salin' }).click();
    await ask.waitFor();
    await page.keyboard.press('Enter');
    await toastShown(page, 'Template "Modern (saya)" sudah ada; pilih nama lain');

    await rows.filter({ hasText: 'Rimbara' }).first().getByRole('button', { name: 'Salin' }).click();
    await ask.waitFor();
    assert.equal(await ask.locator('input').inputValue(), 'Rimbara (saya)');
    await page.keyboard.press('Enter');
    await toastShown(page, 'Template "Rimbara (saya)" dibuat');
    const copy = card.locator('[data-id="rimbara-saya"]');
    await copy.waitFor();
    await screenshot(page, 'template-manager');

    await copy.getByRole('button', { name: 'Hapus template' }).click();
    await ask.getByText('Hapus template "Rimbara (saya)"?').waitFor();
    await ask.getByRole('button', { name: 'Hapus' }).click();
    await copy.waitFor({ state: 'detached' });
    assert.deepEqual(
      (await server.ipc('templates_list')).map((x) => x.id),
      ['modern', 'rimbara', 'editorial', 'modern-saya'],
    );
  });
});

test('page preview: a species page in the frame, re-rendered per template', async (t) => {
  await withApp(t, { coreOnly: true }, async ({ server, page }) => {
    await openSample(page, server.home, 'taxa');
    await page.getByTestId('ws-row').first().waitFor();
    await pickTaxon(page, 'Rafflesia arnoldii');

    // The page is asked for before the template list (the core answers in
    // turn); one frame is made once the page has come, and the page and
    // every template after it are written into it in place: a frame that
    // navigates (to a blank page, or to srcdoc) parses the page only once
    // the navigation has come back.
    const asked = [];
    const navigated = [];
    page.on('framenavigated', (f) => {
      if (f !== page.mainFrame()) navigated.push(f.url());
    });
    page.on('request', (r) => {
      const m = /\/ipc\/(\w+)/.exec(r.url());
      if (m) asked.push(['asked', m[1]]);
    });
    page.on('requestfinished', (r) => {
      const m = /\/ipc\/(\w+)/.exec(r.url());
      if (m) asked.push(['answered', m[1]]);
    });
    await page.evaluate(() => {
      window.__framesMade = 0;
      new MutationObserver((changes) => {
        for (const c of changes)
          for (const n of c.addedNodes)
            for (const f of n.nodeType === 1 ? [n, ...n.querySelectorAll('iframe')] : [])
              if (f.tagName === 'IFRAME') window.__framesMade += 1;
      }).observe(document.body, { childList: true, subtree: true });
    });
    await page.getByTestId('preview-open').click();
    const dlg = page.getByTestId('preview-dialog');
    await dlg.getByText('Tampilan sesuai ekspor situs HTML. Ekspor PDF/Word memakai tata letak serupa.').waitFor();
    const frame = page.frameLocator('iframe[title="Pratinjau"]');
    await frame.getByText('arnoldii').first().waitFor();
    assert.equal(await dlg.getByRole('button', { name: 'Modern' }).getAttribute('aria-pressed'), 'true');
    const order = asked.filter(([, c]) => c === 'preview_sheet' || c === 'templates_list').map((e) => e.join(' '));
    assert.deepEqual(order, [
      'asked preview_sheet',
      'answered preview_sheet',
      'asked templates_list',
      'answered templates_list',
    ]);
    assert.equal(await page.evaluate(() => window.__framesMade), 1);
    // No script runs in the frame.
    assert.equal(await dlg.locator('iframe').getAttribute('sandbox'), 'allow-same-origin');
    await screenshot(page, 'preview-modern');

    const before = await dlg.locator('iframe').evaluate((f) => f.contentDocument.body.className);
    await dlg.getByRole('button', { name: 'Editorial' }).click();
    await until(
      page,
      (b) => document.querySelector('iframe[title="Pratinjau"]').contentDocument.body?.className !== b,
      before,
    );
    assert.equal(await dlg.getByRole('button', { name: 'Editorial' }).getAttribute('aria-pressed'), 'true');
    await frame.getByText('arnoldii').first().waitFor();
    assert.equal(await page.evaluate(() => window.__framesMade), 1);
    // The frame's own empty document, and nothing loaded after it.
    assert.deepEqual(navigated, ['about:blank']);
    await screenshot(page, 'preview-editorial');
    // A document written into the frame runs no script either.
    const ran = await dlg.locator('iframe').evaluate((f) => {
      const doc = f.contentDocument;
      doc.open();
      doc.write('<p>x</p><script>window.parent.__tkFrameRan = true;</scr' + 'ipt>');
      doc.close();
      return window.__tkFrameRan === true;
    });
    assert.equal(ran, false);
  });
});
