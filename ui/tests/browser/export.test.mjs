// The export screen and the taxon page's quick export, against the real
// core: the sample project written to each file format from the screen and
// found on disk, taxa handed over from the workspace, one taxon exported
// from its page, and the stored options offered again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { withApp, screenshot, toastShown, cancelJobOnSight } from './support/harness.mjs';

async function openSample(page, home) {
  await page.evaluate(
    async (p) => {
      const f = window.__tkFrame;
      f.state.project = await f.invoke('project_create', {
        path: p,
        title: 'Flora Contoh',
        sample: true,
        blankColumns: false,
      });
      // The lists the frame loads when a project opens through it.
      f.state.families = await f.invoke('families_list');
      f.state.subsets = await f.invoke('subsets_list');
      f.state.view = 'export';
    },
    path.join(home, 'Ekspor.tanakora'),
  );
  await page.getByTestId('export-view').waitFor();
}

// Every format that writes one file (the site, a folder, has its own test).
const FILE_FORMATS = [
  { id: 'csv', label: 'CSV', check: (text) => text.includes('Rafflesia arnoldii') },
  { id: 'pdf', label: 'PDF', check: (text) => text.startsWith('%PDF-') },
  { id: 'docx', label: 'Word (DOCX)', check: (text) => text.startsWith('PK') },
  { id: 'dwca', label: 'Darwin Core Archive', check: (text) => text.startsWith('PK') },
  { id: 'json', label: 'JSON', check: (text) => JSON.parse(text) && text.includes('Rafflesia arnoldii') },
  { id: 'xml', label: 'XML', check: (text) => text.startsWith('<?xml') && text.includes('Rafflesia arnoldii') },
  { id: 'xlsx', label: 'Excel (XLSX)', check: (text) => text.startsWith('PK') },
  { id: 'sqlite', label: 'Database SQLite', check: (text) => text.startsWith('SQLite format 3') },
];

for (const size of [
  { width: 1360, height: 860 },
  { width: 720, height: 480 },
]) {
  const tag = `${size.width}x${size.height}`;
  test(`export screen: every file format to disk at ${tag}`, async (t) => {
    const dialogPath = (home) => path.join(home, 'keluar', 'hasil.bin');
    await withApp(t, { dialogPath, coreOnly: true, ...size }, async ({ server, page }) => {
      fs.mkdirSync(path.dirname(server.dialogPath), { recursive: true });
      await openSample(page, server.home);
      const view = page.getByTestId('export-view');
      const total = (await server.ipc('taxa_list', { q: { speciesOnly: true, sort: 'name', offset: 0, limit: 1 } }))
        .total;
      await view.getByTestId('export-count').getByText(`${total} entitas akan diekspor.`).waitFor();

      for (const f of FILE_FORMATS) {
        await view.locator(`[data-format="${f.id}"]`).click();
        assert.equal(
          await view.getByTestId('export-dest').inputValue(),
          '',
          'a new format starts without a destination',
        );
        await view.getByTestId('export-run').getByText(`Ekspor ${f.label}`).waitFor();
        if (f.id === 'csv') await screenshot(page, `export-${tag}`);
        await view.getByTestId('export-run').click();
        await toastShown(page, `Ekspor ${f.label} selesai`, { kind: 'ok', exact: true });
        await view.getByRole('button', { name: 'Buka hasil' }).waitFor();
        await view.getByRole('button', { name: 'Tampilkan di folder' }).waitFor();
        assert.equal(await view.getByTestId('export-dest').inputValue(), server.dialogPath);
        const written = fs.readFileSync(server.dialogPath);
        assert.ok(f.check(written.toString('utf8')), `${f.id} wrote what it should`);
        fs.renameSync(server.dialogPath, `${server.dialogPath}.${f.id}`);
      }
      // The database copy has no selection card.
      assert.equal(await view.getByTestId('export-selection').count(), 0);

      // The options are kept for next time, without the destination.
      const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('tk.export')));
      assert.equal(stored.format, 'sqlite');
      assert.equal('dest' in stored, false);
      assert.equal(stored.query.ids, null);
    });
  });
}

test('export screen: a filter and a selection handed over from the workspace', async (t) => {
  const dialogPath = (home) => path.join(home, 'pilihan.csv');
  await withApp(t, { dialogPath, coreOnly: true }, async ({ server, page }) => {
    await openSample(page, server.home);
    const view = page.getByTestId('export-view');
    await view.locator('[data-format="csv"]').click();

    // A family narrows the count the way the list counts it.
    const families = await server.ipc('families_list');
    const family = families.find((f) => f.count > 0).name;
    const inFamily = (
      await server.ipc('taxa_list', { q: { family, speciesOnly: true, sort: 'name', offset: 0, limit: 1 } })
    ).total;
    await view.locator('select[aria-label="Famili"]').selectOption(family);
    await view.getByTestId('export-count').getByText(`${inFamily} entitas akan diekspor.`).waitFor();
    await view.locator('select[aria-label="Famili"]').selectOption('');

    // Two taxa chosen in the workspace, handed over by "Ekspor pilihan".
    await page.evaluate(() => (window.__tkFrame.state.view = 'taxa'));
    await page.getByTestId('ws-row').first().waitFor();
    const rows = page.getByTestId('ws-row');
    await rows.nth(0).click();
    await rows.nth(1).click({ modifiers: ['Control'] });
    const ids = [Number(await rows.nth(0).getAttribute('data-id')), Number(await rows.nth(1).getAttribute('data-id'))];
    await page.getByTestId('multi-page').getByRole('button', { name: 'Ekspor pilihan' }).click();
    await view.getByTestId('export-picked').getByText('2 entitas pilihan').waitFor();
    await view.getByTestId('export-count').getByText('2 entitas akan diekspor.').waitFor();
    // The screen starts afresh each time it is shown: choose the format again.
    await view.locator('[data-format="csv"]').click();
    await view.getByTestId('export-run').click();
    await toastShown(page, /^Ekspor .* selesai$/, { kind: 'ok' });
    const lines = fs.readFileSync(server.dialogPath, 'utf8').trim().split(/\r?\n/);
    assert.equal(lines.length, 3, 'a header and the two taxa');
    const names = await Promise.all(
      ids.map(async (id) => (await server.ipc('taxon_get', { id })).taxon.scientificName),
    );
    for (const n of names)
      assert.ok(
        lines.some((l) => l.includes(n)),
        n,
      );

    // "Pakai filter" goes back to the whole project.
    await view.getByRole('button', { name: 'Pakai filter' }).click();
    await view.locator('select[aria-label="Subset"]').waitFor();
  });
});

test('quick export: one taxon from its page, and the way to the export screen', async (t) => {
  const dialogPath = (home) => path.join(home, 'satu.json');
  await withApp(t, { dialogPath, coreOnly: true }, async ({ server, page }) => {
    await openSample(page, server.home);
    const id = await page.evaluate(async () => {
      const f = window.__tkFrame;
      const picks = await f.invoke('taxon_lookup', { text: 'Rafflesia arnoldii' });
      f.state.selectedTaxon = picks[0].id;
      f.state.view = 'taxa';
      return picks[0].id;
    });
    await page.getByTestId('taxon-title').filter({ hasText: 'Rafflesia arnoldii' }).waitFor();
    await page.getByTestId('quick-export').click();
    const menu = page.getByTestId('quick-export-menu');
    await menu.getByText('saja').waitFor();
    await screenshot(page, 'export-quick-menu');
    // Escape closes it; choosing an entry exports.
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    await page.getByTestId('quick-export').click();
    await menu.getByRole('menuitem', { name: /^JSON/ }).click();
    await toastShown(page, 'Rafflesia arnoldii diekspor ke JSON', { kind: 'ok' });
    const text = fs.readFileSync(server.dialogPath, 'utf8');
    assert.ok(text.includes('Rafflesia arnoldii'));
    assert.ok(!text.includes('Varanus komodoensis'), 'only the one taxon');

    // "Opsi lainnya…" opens the screen with the taxon handed over.
    await page.getByTestId('quick-export').click();
    await menu.getByRole('menuitem', { name: /^Opsi lainnya/ }).click();
    await page.getByTestId('export-picked').getByText('1 entitas pilihan').waitFor();
    assert.ok(id > 0);
  });
});

// A book of thousands of species is still being written when the user stops
// it from the jobs panel: the export ends with the cancel message and leaves
// no PDF and no work folder behind.
test('export screen: a long PDF book stopped from the jobs panel leaves nothing', async (t) => {
  const dialogPath = (home) => path.join(home, 'keluar', 'buku.pdf');
  await withApp(t, { dialogPath, coreOnly: true }, async ({ server, page }) => {
    fs.mkdirSync(path.dirname(server.dialogPath), { recursive: true });
    const tanakora = path.join(path.dirname(process.env.TK_DEVSERVER), '..', 'tanakora');
    const env = { ...process.env, HOME: server.home, XDG_DATA_HOME: path.join(server.home, 'data') };
    const project = path.join(server.home, 'Besar.tanakora');
    execFileSync(tanakora, ['contoh', project], { env, stdio: 'ignore' });
    execFileSync(tanakora, ['isi-uji', project, '2500'], { env, stdio: 'ignore' });
    await page.evaluate(async (p) => {
      const f = window.__tkFrame;
      f.state.project = await f.invoke('project_open', { path: p });
      f.state.families = await f.invoke('families_list');
      f.state.subsets = await f.invoke('subsets_list');
      f.state.view = 'export';
    }, project);
    const view = page.getByTestId('export-view');
    await view.locator('[data-format="pdf"]').click();
    await view.getByTestId('export-run').getByText('Ekspor PDF').waitFor();
    // Stopped the moment its card shows, from inside the page.
    await cancelJobOnSight(page, 'Ekspor PDF');
    await view.getByTestId('export-run').click();
    const card = page.getByTestId('job-card').filter({ hasText: 'Ekspor PDF' });
    await toastShown(page, 'Dibatalkan oleh pengguna');
    await card.waitFor({ state: 'detached' });
    assert.equal(fs.existsSync(server.dialogPath), false, 'no PDF is left');
    const work = fs.readdirSync(path.join(project, 'cache')).filter((n) => n.startsWith('pdf-'));
    assert.deepEqual(work, [], 'no work folder is left');
  });
});

// The title, author and file name come from the project that is open: a book
// exported after another project was open carries the second one's.
test('export screen: the identity follows the open project', async (t) => {
  await withApp(t, { coreOnly: true }, async ({ server, page }) => {
    const out = path.join(server.home, 'keluar');
    fs.mkdirSync(out, { recursive: true });
    const first = path.join(server.home, 'Pertama.tanakora');
    const second = path.join(server.home, 'Kedua.tanakora');
    await server.ipc('project_create', {
      path: first,
      title: 'Contoh: Flora & Fauna Indonesia',
      sample: true,
      blankColumns: false,
    });
    await server.ipc('project_create', { path: second, title: 'Fauna Sulawesi', sample: true, blankColumns: false });
    // The sample carries a title of its own; the second project gets its own.
    await server.ipc('project_settings_set', { values: { title: 'Fauna Sulawesi', author: 'Tim Fauna' } });
    // The save dialog answers a file in `out` named as the dialog suggests.
    const suggested = [];
    await page.route('**/ipc/shell_dialog_save', async (route) => {
      const asked = JSON.parse(route.request().postData() || '{}');
      suggested.push(asked.defaultPath);
      await route.fulfill({
        status: 200,
        contentType: 'application/json',
        body: JSON.stringify(path.join(out, asked.defaultPath)),
      });
    });
    await page.route('**/ipc/shell_dialog_open', (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(out) }),
    );
    await page.reload();

    const openRecent = async (folder) => {
      await page.locator('.recent-open', { hasText: folder }).first().click();
      await page.getByTestId('home').waitFor();
      await page.evaluate(() => (window.__tkFrame.state.view = 'export'));
      await page.getByTestId('export-view').waitFor();
    };
    const view = page.getByTestId('export-view');
    const exportPdf = async () => {
      await view.locator('[data-format="pdf"]').click();
      const since = await page.evaluate(() => window.__tkToastsSeen.length);
      await view.getByTestId('export-run').click();
      await toastShown(page, 'Ekspor PDF selesai', { kind: 'ok', since });
      return view.getByTestId('export-dest').inputValue();
    };

    await openRecent('Pertama');
    assert.equal(await view.getByLabel('Judul', { exact: true }).inputValue(), 'Contoh: Flora & Fauna Indonesia');
    await exportPdf();

    await page.evaluate(() => window.__tkFrame.menu('project-close'));
    await page.getByTestId('welcome').waitFor();
    await openRecent('Kedua');
    assert.equal(await view.getByLabel('Judul', { exact: true }).inputValue(), 'Fauna Sulawesi');
    const pdf = await exportPdf();
    assert.equal(suggested.at(-1), 'Fauna Sulawesi.pdf');
    const cover = execFileSync('pdftotext', ['-f', '1', '-l', '1', pdf, '-'], { encoding: 'utf8' });
    assert.match(cover, /Fauna Sulawesi/);
    assert.doesNotMatch(cover, /Flora & Fauna/);

    await view.locator('[data-format="html"]').click();
    const since = await page.evaluate(() => window.__tkToastsSeen.length);
    await view.getByTestId('export-run').click();
    await toastShown(page, 'Ekspor Situs HTML selesai', { kind: 'ok', since });
    const site = await view.getByTestId('export-dest').inputValue();
    assert.equal(site, path.join(out, 'Fauna Sulawesi (situs)'));
    assert.match(fs.readFileSync(path.join(site, 'index.html'), 'utf8'), /<title>[^<]*Fauna Sulawesi[^<]*<\/title>/);
  });
});
