// Every screen checked by axe-core, the engine most accessibility audits
// use: no critical or serious finding, and one main landmark per page.
// Screens are shown the way the user reaches them, on the sample project.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import { withApp, pickTaxon, stillPicture } from './support/harness.mjs';

const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
// Each view and what it shows once it is there.
const VIEWS = {
  home: 'home',
  taxa: 'workspace',
  topics: 'topics-view',
  media: 'media-view',
  glossary: 'glossary-view',
  services: 'services-view',
  import: 'import-view',
  export: 'export-view',
  reports: 'reports-view',
  trash: 'trash-view',
  settings: 'settings',
};

// The parts of a screen that show one at a time, each reached the way the
// user reaches it: [what, how] in order, audited after each step.
const PARTS = {
  taxa: [
    ...['Media', 'Nama Lain', 'Okurensi', 'Referensi', 'Riwayat'].map((tab) => [
      `taxa (${tab} tab)`,
      (page) =>
        page
          .getByTestId('ws-bottom')
          .getByRole('tab', { name: new RegExp(`^${tab}`) })
          .click(),
    ]),
  ],
  topics: [['topics (subsets)', (page) => page.getByRole('tab', { name: /^Subset/ }).click()]],
  services: [
    [
      'services (occurrence map)',
      async (page) => {
        await page.getByRole('tab', { name: 'Peta okurensi' }).click();
        await page.locator('.leaflet-container').first().waitFor();
      },
    ],
  ],
  reports: [
    [
      'reports (a card open)',
      async (page) => {
        await page.locator('[data-testid^="card-"]').first().click();
        await page.getByTestId('report-list').waitFor();
      },
    ],
  ],
  media: [
    [
      'media (a species)',
      async (page) => {
        const toggle = page.getByTestId('media-left-toggle');
        if (await toggle.isVisible()) await toggle.click();
        await page.getByTestId('media-folder').filter({ hasText: 'Rafflesia arnoldii' }).click();
        await page.locator('.folder-badge').waitFor();
      },
    ],
    [
      'media (one chosen)',
      async (page) => {
        await page.getByTestId('media-card').first().click();
        await page.getByTestId('media-detail').waitFor();
      },
    ],
    [
      'media (two chosen)',
      async (page) => {
        await page.getByRole('button', { name: 'Tutup folder' }).click();
        await page
          .getByTestId('media-card')
          .nth(1)
          .click({ modifiers: ['Control'] });
        await page.getByTestId('media-selbar').waitFor();
      },
    ],
  ],
};

// The critical and serious findings on the page as it stands, one line each.
async function audit(page, where) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ path: axePath });
  const found = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations
      .filter((v) => v.impact === 'critical' || v.impact === 'serious')
      .map(
        (v) =>
          `${v.id} (${v.impact}): ${v.nodes
            .slice(0, 3)
            .map((n) => n.target.join(' '))
            .join(' | ')}`,
      );
  });
  const mains = await page.evaluate(() => document.querySelectorAll('main, [role="main"]').length);
  return [...found.map((f) => `${where}: ${f}`), ...(mains === 1 ? [] : [`${where}: ${mains} main landmarks`])];
}

for (const size of [
  { width: 1360, height: 860 },
  { width: 720, height: 480 },
]) {
  const tag = `${size.width}x${size.height}`;
  test(`accessibility of every screen at ${tag}`, async (t) => {
    const opts = { ...size, coreOnly: true, dialogPath: (home) => path.join(home, 'Aksesibel.tanakora') };
    await withApp(t, opts, async ({ server, page }) => {
      const findings = [];
      await page.getByTestId('welcome').waitFor();
      findings.push(...(await audit(page, 'welcome')));
      await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
      await page.getByTestId('home').waitFor();
      // Two photos on a taxon, so the media cards and panels are there to be
      // checked.
      const photos = ['bunga', 'daun'].map((n, i) =>
        stillPicture(path.join(server.home, `${n}.png`), `testsrc=size=${320 + i}x240:rate=1`),
      );
      await page.evaluate(async (paths) => {
        const f = window.__tkFrame;
        const [hit] = await f.invoke('taxon_lookup', { text: 'Rafflesia arnoldii' });
        await f.awaitJob(f.invoke('media_import', { paths, categoryId: null, link: { taxonId: hit.id } }));
      }, photos);
      const go = (view) => page.evaluate((v) => (window.__tkFrame.state.view = v), view);
      for (const [view, shown] of Object.entries(VIEWS)) {
        await go(view);
        await page.getByTestId(shown).first().waitFor();
        let what = view;
        if (view === 'taxa') {
          await pickTaxon(page, 'Rafflesia arnoldii');
          await page.getByTestId('media-link').first().waitFor();
          // The editor's toolbar shows while a content has the focus.
          await page.locator('[data-testid^="editor-"] [contenteditable]').first().click();
          await page.locator('.rich-toolbar').first().waitFor();
          what = 'taxa (a taxon open)';
        }
        findings.push(...(await audit(page, what)));
        // A screen says what it is to a reader that lists the headings.
        const headings = await page.locator('main h1').count();
        if (headings !== 1) findings.push(`${view}: ${headings} top headings`);
        for (const [what, reach] of PARTS[view] ?? []) {
          await reach(page);
          findings.push(...(await audit(page, what)));
          // A screen says what it is to a reader that lists the headings.
          const headings = await page.locator('main h1').count();
          if (headings !== 1) findings.push(`${view}: ${headings} top headings`);
        }
      }
      // The import's mapping of a table.
      const table = path.join(server.home, 'daftar.csv');
      fs.writeFileSync(table, 'famili,genus,spesies,nama daerah\nOrchidaceae,Bulbophyllum,aurea,anggrek emas\n');
      await page.route('**/ipc/shell_dialog_open', (route) =>
        route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(table) }),
      );
      await go('import');
      await page
        .getByTestId('import-view')
        .getByRole('button', { name: /^Excel \/ CSV/ })
        .click();
      await page.getByTestId('mapping-table').waitFor();
      findings.push(...(await audit(page, 'import mapping')));
      await page.unroute('**/ipc/shell_dialog_open');

      // The dialogs of the frame.
      await go('home');
      await page.evaluate(() => (window.__tkFrame.state.shortcutsOpen = true));
      await page.getByRole('dialog').first().waitFor();
      findings.push(...(await audit(page, 'shortcuts')));
      await page.keyboard.press('Escape');
      await page.evaluate(() => (window.__tkFrame.state.newProjectOpen = true));
      await page.getByTestId('new-project-dialog').waitFor();
      findings.push(...(await audit(page, 'new project')));
      await page.keyboard.press('Escape');

      // The command palette over a screen.
      await go('home');
      await page.keyboard.press('Control+k');
      await page.getByRole('dialog').first().waitFor();
      findings.push(...(await audit(page, 'palette')));
      assert.deepEqual(findings, []);
    });
  });
}
