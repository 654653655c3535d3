// The species-page site through the interface, against the real core: the
// export screen writes the site into a folder of its own inside the chosen
// one, and the taxon page's quick export writes the single page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { withApp, screenshot, toastShown } from './support/harness.mjs';
import { checkSite } from '../../../tools/site_check/site_links.mjs';

async function openSample(page, home) {
  await page.evaluate(async (p) => {
    const f = window.__tkFrame;
    f.state.project = await f.invoke('project_create', { path: p, title: 'Flora Contoh', sample: true, blankColumns: false });
    f.state.families = await f.invoke('families_list');
    f.state.subsets = await f.invoke('subsets_list');
    f.state.view = 'export';
  }, path.join(home, 'Situs.tanakora'));
  await page.getByTestId('export-view').waitFor();
}

test('export screen: the species-page site into its own folder, with no dead link', async (t) => {
  const dialogPath = (home) => path.join(home, 'keluar');
  await withApp(t, { dialogPath, coreOnly: true }, async ({ server, page }) => {
    fs.mkdirSync(server.dialogPath, { recursive: true });
    await openSample(page, server.home);
    const view = page.getByTestId('export-view');
    await view.locator('[data-format="html"]').click();
    await view.getByRole('button', { name: 'Pilih', exact: true }).click();
    // The folder comes back from the dialog a moment after the click.
    await page.waitForFunction(() => document.querySelector('[data-testid="export-dest"]')?.value !== '');
    const dest = await view.getByTestId('export-dest').inputValue();
    assert.ok(dest.startsWith(server.dialogPath + path.sep) && dest.endsWith(' (situs)'), dest);
    await screenshot(page, 'export-html');
    await view.getByTestId('export-run').click();
    await toastShown(page, 'Ekspor Situs HTML selesai', { kind: 'ok' });
    const total = (await server.ipc('taxa_list', { q: { speciesOnly: true, sort: 'name', offset: 0, limit: 1 } })).total;
    assert.equal(fs.readdirSync(path.join(dest, 'spesies')).filter((f) => f.endsWith('.html')).length, total);
    assert.deepEqual(checkSite(dest).dead, []);
  });
});

// The template buttons list the installed templates; the one picked is the
// one the site is written with, and the choice is kept for next time.
test('export screen: the site written with the template picked on the screen', async (t) => {
  const dialogPath = (home) => path.join(home, 'keluar');
  await withApp(t, { dialogPath, coreOnly: true }, async ({ server, page }) => {
    fs.mkdirSync(server.dialogPath, { recursive: true });
    await openSample(page, server.home);
    const view = page.getByTestId('export-view');
    await view.locator('[data-format="html"]').click();
    for (const id of ['modern', 'rimbara', 'editorial']) await view.locator(`.template-btn[data-template="${id}"]`).waitFor();
    await view.locator('.template-btn[data-template="rimbara"]').click();
    assert.match(await view.locator('.template-btn[data-template="rimbara"]').getAttribute('class'), /\bon\b/);
    await screenshot(page, 'export-html-templates');
    await view.getByRole('button', { name: 'Pilih', exact: true }).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="export-dest"]')?.value !== '');
    const dest = await view.getByTestId('export-dest').inputValue();
    await view.getByTestId('export-run').click();
    await toastShown(page, 'Ekspor Situs HTML selesai', { kind: 'ok' });
    const index = fs.readFileSync(path.join(dest, 'index.html'), 'utf8');
    assert.match(index, /<body[^>]*class="[^"]*\b(tpl-rimbara|rb)\b/);
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('tk.export'))).template, 'rimbara');
  });
});

test('quick export: one taxon as a single page', async (t) => {
  const dialogPath = (home) => path.join(home, 'satu.html');
  await withApp(t, { dialogPath, coreOnly: true }, async ({ server, page }) => {
    await openSample(page, server.home);
    await page.evaluate(async () => {
      const f = window.__tkFrame;
      const picks = await f.invoke('taxon_lookup', { text: 'Rafflesia arnoldii' });
      f.state.selectedTaxon = picks[0].id;
      f.state.view = 'taxa';
    });
    await page.getByTestId('taxon-title').filter({ hasText: 'Rafflesia arnoldii' }).waitFor();
    await page.getByTestId('quick-export').click();
    await page.getByTestId('quick-export-menu').getByRole('menuitem', { name: /^Halaman HTML/ }).click();
    await toastShown(page, 'Rafflesia arnoldii diekspor', { kind: 'ok' });
    const html = fs.readFileSync(server.dialogPath, 'utf8');
    assert.ok(html.includes('<i>Rafflesia</i> <i>arnoldii</i>'));
    assert.ok(!html.includes('assets/style.css') && html.includes('<style>'), 'the stylesheet is inline');
    assert.ok(!html.includes('Varanus komodoensis'), 'only the one taxon');
  });
});
