#!/usr/bin/env node
// Every single action of the interface a user feels, on the sample project,
// in Debian's chromium against tk-devserver: the time from the click (or the
// key) to the changed screen, each beside the 300 ms goal, with the core
// commands the action sent and the longest of them. Not run by ctest.
//   node bench/ui_action_speed.mjs [build]
//   TK_BENCH_GROUPS=map,export node bench/ui_action_speed.mjs   (some groups only)
//   TK_BENCH_MORE_TAXA=20000 node bench/ui_action_speed.mjs           (the sample with that many more taxa)
// Needs a build with tk-devserver and ui/dist.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { benchHome, launchBrowser, printRow, startDevserver, timeInPage } from './ui_bench.mjs';

const GOAL_MS = 300;
const build = path.resolve(process.argv[2] || path.join(import.meta.dirname, '..', 'build'));

// The groups of actions, each starting from a screen of its own: a run may
// time a few of them only, which on a shared machine keeps it short.
const GROUPS = ['open', 'views', 'taxon', 'map', 'occimport', 'export'];
const only = (process.env.TK_BENCH_GROUPS || '').split(',').filter(Boolean);
const wanted = (g) => only.length === 0 || only.includes(g);
const moreTaxa = Number(process.env.TK_BENCH_MORE_TAXA || 0);

const home = benchHome('tk-actbench-');
const photo = path.join(home.work, 'bunga.jpg');
execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=2400x1600:rate=1', '-frames:v', '1', photo]);
const env = { ...home.env, TK_DEVSERVER_DIALOG_PATH: photo };

const rows = [];
// Each action's time, and the core commands it sent meanwhile with the
// longest of them, as the page's own resource timing saw them: a slow
// command, or many refreshes, show there.
async function timed(page, label, start, done, arg) {
  const mark = await page.evaluate(() => performance.now());
  const ms = await timeInPage(page, start, done, arg);
  const calls = await page.evaluate(
    ([from, ms]) =>
      performance
        .getEntriesByType('resource')
        .filter((e) => e.name.includes('/ipc/') && e.startTime >= from && e.startTime <= from + ms)
        .map((e) => ({ name: decodeURIComponent(e.name.slice(e.name.indexOf('/ipc/') + 5)), ms: e.duration, at: e.startTime - from })),
    [mark, ms],
  );
  rows.push([label, ms]);
  const longest = calls.reduce((a, c) => (c.ms > (a?.ms ?? -1) ? c : a), null);
  const note = calls.length ? `   ${String(calls.length).padStart(2)} commands, longest ${longest.name} ${longest.ms.toFixed(0)} ms` : '';
  printRow(label, ms, GOAL_MS, { note });
  // An action over the goal lists every command it sent, in the order sent.
  if (ms >= GOAL_MS) for (const c of calls) console.log(`      at ${c.at.toFixed(0).padStart(4)} ms  ${c.name.padEnd(24)} ${c.ms.toFixed(0).padStart(5)} ms`);
}

const click = (sel) => `document.querySelector(${JSON.stringify(sel)}).click();`;
// The offline base is shown once its canvas holds a painted pixel: its
// layer is on the map (and its credit shown) before the outlines arrive.
const countriesPainted = `const c = document.querySelector('.leaflet-tk-countries-pane canvas');
  if (!c || !c.width) return false;
  const small = (window.__tkBenchProbe ??= Object.assign(document.createElement('canvas'), { width: 64, height: 64 })).getContext('2d', { willReadFrequently: true });
  small.clearRect(0, 0, 64, 64);
  small.drawImage(c, 0, 0, 64, 64);
  const d = small.getImageData(0, 0, 64, 64).data;
  for (let i = 3; i < d.length; i += 4) if (d[i]) return true;
  return false;`;
const shown = (sel) => `return !!document.querySelector(${JSON.stringify(sel)});`;

let server;
let context;
try {
  const project = path.join(home.work, 'Contoh.tanakora');
  if (moreTaxa > 0) {
    console.log(`filling ${moreTaxa.toLocaleString('en')} taxa…`);
    execFileSync(path.join(build, 'tanakora'), ['contoh', project], { env, stdio: 'ignore' });
    execFileSync(path.join(build, 'tanakora'), ['isi-uji', project, String(moreTaxa)], { env, stdio: 'ignore' });
  }
  server = await startDevserver(build, env);
  if (moreTaxa > 0) await server.ipc('project_open', { path: project });
  else await server.ipc('project_create', { path: project, title: 'Contoh', sample: true, blankColumns: false });
  // 83 occurrences with coordinates on one taxon, as a survey's table brings them.
  const [durio] = await server.ipc('taxon_lookup', { text: 'Durio zibethinus' });
  for (let i = 0; i < 83; i++) {
    await server.ipc('occurrence_save', {
      o: { id: 0, taxonId: durio.id, basisOfRecord: 'HumanObservation', eventDate: '2021-03-04', locality: `Plot ${i + 1}`, province: '', countryCode: 'ID', latitude: -6 + (i % 9) * 0.3, longitude: 106 + Math.floor(i / 9) * 0.3, recordedBy: 'Tim Survei', catalogNumber: '', remarks: '', source: '' },
    });
  }
  // An occurrence table of 83 rows, as a survey brings it.
  const occTable = path.join(home.work, 'survei.csv');
  fs.writeFileSync(
    occTable,
    ['nama ilmiah,lintang,bujur,tanggal,lokasi', ...Array.from({ length: 83 }, (_, i) => `Durio zibethinus,${(-6 + (i % 9) * 0.31).toFixed(3)},${(106.1 + Math.floor(i / 9) * 0.29).toFixed(3)},2022-05-06,Petak ${i + 1}`)].join('\n'),
  );
  const opened = await launchBrowser(home.work);
  context = opened.context;
  const page = opened.page;
  // Every toast's text as it shows: a toast may be gone before the next frame looks.
  await context.addInitScript(() => {
    window.__tkBenchToasts = [];
    new MutationObserver((changes) => {
      for (const c of changes)
        for (const n of c.addedNodes)
          if (n instanceof Element)
            for (const t of [n, ...n.querySelectorAll('[data-testid="toast"]')])
              if (t.matches('[data-testid="toast"]')) window.__tkBenchToasts.push((t.querySelector('.toast-text') ?? t).textContent.trim());
    }).observe(document, { childList: true, subtree: true });
  });
  // The file dialogs answer what the action at hand needs.
  let dialogAnswer = photo;
  await page.route('**/ipc/shell_dialog_*', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(dialogAnswer) }));
  await page.goto(server.url);
  await page.locator('.recent-open').first().waitFor();
  console.log(`the sample project${moreTaxa ? ` with ${moreTaxa.toLocaleString('en')} more taxa` : ''}, 1360x860:`);
  await timed(page, 'open the sample from the recent list', click('.recent-open'), shown('[data-testid="home"]'));

  // A user reads the home screen before the first click: the program uses
  // that time to load the other screens' code.
  await page.waitForTimeout(1500);
  const view = async (v, sel) => {
    await page.locator(`[data-view="${v}"]`).click();
    await page.locator(sel).first().waitFor();
  };
  if (wanted('open')) {
    // Closing and opening again: the project's own work, the screens' code already loaded.
    for (const round of [1, 2]) {
      await page.evaluate(() => window.__tkFrame.invoke('project_close'));
      await page.reload();
      await page.locator('.recent-open').first().waitFor();
      await page.waitForTimeout(500);
      await timed(page, `open the project again (${round})`, click('.recent-open'), shown('[data-testid="card-species"]'));
      await page.waitForTimeout(1000);
    }
  }
  // First visits load each screen's code; the second visits show the steady state.
  if (wanted('views')) for (const round of ['first', 'again']) {
    for (const [view, sel] of [
      ['taxa', '[data-testid="ws-row"]'], ['topics', '[data-view="topics"].active'], ['media', '[data-testid="media-view"]'],
      ['glossary', '[data-view="glossary"].active'], ['services', '[data-testid="services-view"]'], ['import', '[data-view="import"].active'],
      ['export', '[data-view="export"].active'], ['reports', '[data-testid="report-list"], [data-testid="card-species"], .report-cards'],
      ['trash', '[data-view="trash"].active'], ['settings', '[data-testid="status-data-line"]'], ['home', '[data-testid="card-species"]'],
    ])
      await timed(page, `view ${view} (${round})`, click(`[data-view="${view}"]`), shown(sel));
  }

  if (wanted('taxon')) {
    await view('home', '[data-testid="home"]');
    await timed(page, 'home "Entitas baru" to the focused field', click('[data-testid="home"] .btn.primary'), `return document.activeElement?.getAttribute('data-testid') === 'ws-quick-add';`);
    await page.getByTestId('ws-quick-add').fill('Begonia bencana');
    await timed(
      page,
      'add a taxon (Enter) to its page',
      `document.querySelector('[data-testid="ws-quick-add"]').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`,
      `return [...document.querySelectorAll('[data-testid="taxon-title"]')].some((h) => h.textContent.includes('Begonia bencana'));`,
    );
    await timed(
      page,
      'pick another taxon in the list',
      `[...document.querySelectorAll('[data-testid="ws-row"]')].find((r) => r.textContent.includes('Durio zibethinus')).click();`,
      `return [...document.querySelectorAll('[data-testid="taxon-title"]')].some((h) => h.textContent.includes('Durio zibethinus'));`,
    );
    await timed(page, 'bottom tab "Nama Lain"', `[...document.querySelectorAll('.bottom-tabs button, [role="tab"]')].find((b) => b.textContent.startsWith('Nama Lain')).click();`, `return !!document.querySelector('[role="tab"][aria-selected="true"]')?.textContent.startsWith('Nama Lain');`);
    await timed(page, 'bottom tab "Okurensi"', `[...document.querySelectorAll('.bottom-tabs button, [role="tab"]')].find((b) => b.textContent.startsWith('Okurensi')).click();`, shown('[data-testid="occurrences-tab"]'));
    // The button waits for the tab to know that the taxon has points.
    await page.waitForFunction(() => [...document.querySelectorAll('[data-testid="occurrences-tab"] button')].some((b) => b.textContent === 'Peta interaktif' && !b.disabled));
    await timed(
      page,
      '"Peta interaktif" to its 83 dots',
      `[...document.querySelectorAll('[data-testid="occurrences-tab"] button')].find((b) => b.textContent === 'Peta interaktif').click();`,
      `return document.querySelector('[data-testid="map-canvas"]')?.dataset.dots === '83';`,
    );
    await timed(page, 'back to the taxon', click('[data-view="taxa"]'), shown('[data-testid="taxon-title"]'));
    // The preview is there once its frame shows the rendered page, not when
    // the empty frame is made; the next action starts after it is closed.
    await timed(
      page,
      'preview of the information page',
      click('[data-testid="preview-open"]'),
      `const f = document.querySelector('[data-testid="preview-dialog"] iframe'); return !!f && f.contentDocument?.readyState === 'complete' && (f.contentDocument.body?.textContent ?? '').includes('Durio zibethinus');`,
    );
    await page.keyboard.press('Escape');
    await page.getByTestId('preview-dialog').waitFor({ state: 'detached' });
    await timed(page, 'command palette (Ctrl+K)', `window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true }));`, shown('[data-testid="palette"]'));
    await page.getByTestId('palette').locator('input').fill('raffl');
    await page.getByTestId('palette').locator('.palette-row[data-kind="entity"]').first().waitFor();
    await page.keyboard.press('Escape');
    await timed(page, 'media page', click('[data-view="media"]'), shown('[data-testid="media-view"]'));
    await timed(page, 'first photo import to its tile', `[...document.querySelectorAll('[data-testid="media-view"] .btn.primary')][0].click();`, shown('[data-testid="media-card"] img'));
  }

  if (wanted('map')) {
    // The web-services screen's map of every record, then its offline base.
    await view('services', '[data-testid="services-view"]');
    await page.evaluate(() => localStorage.setItem('tk.map.base', 'gbif'));
    await timed(page, 'tab "Peta okurensi" to its 83 dots', `[...document.querySelectorAll('[role="tab"]')].find((b) => b.textContent.trim() === 'Peta okurensi').click();`, `return document.querySelector('[data-testid="map-canvas"]')?.dataset.dots === '83';`);
    await timed(
      page,
      'offline base ("Luring") to its countries',
      `const s = [...document.querySelectorAll('label')].find((l) => l.textContent.trim().startsWith('Peta dasar')).querySelector('select'); s.value = 'offline'; s.dispatchEvent(new Event('change', { bubbles: true }));`,
      countriesPainted,
    );
    await view('home', '[data-testid="home"]');
    await view('services', '[data-testid="services-view"]');
    await timed(page, 'the map tab again, offline, to its dots and countries', `[...document.querySelectorAll('[role="tab"]')].find((b) => b.textContent.trim() === 'Peta okurensi').click();`, `if (document.querySelector('[data-testid="map-canvas"]')?.dataset.dots !== '83') return false; ${countriesPainted}`);
    await page.evaluate(() => localStorage.setItem('tk.map.base', 'gbif'));
  }

  if (wanted('occimport')) {
    await view('taxa', '[data-testid="ws-row"]');
    await page.getByTestId('ws-search').fill('Durio zibethinus');
    await page.getByTestId('ws-row').filter({ hasText: 'Durio zibethinus' }).first().click();
    await page.getByTestId('taxon-title').filter({ hasText: 'Durio zibethinus' }).waitFor();
    await page.getByTestId('ws-bottom').getByRole('tab', { name: /^Okurensi/ }).click();
    await page.getByRole('button', { name: 'Impor Excel/CSV' }).click();
    dialogAnswer = occTable;
    await page.getByTestId('occ-import-dialog').getByRole('button', { name: 'Pilih berkas…' }).click();
    const runButton = page.getByTestId('occ-import-dialog').getByRole('button', { name: 'Impor 83 baris' });
    await runButton.waitFor();
    await timed(page, 'occurrence import of 83 rows to its toast', `[...document.querySelectorAll('[data-testid="occ-import-dialog"] button')].find((b) => b.textContent.trim() === 'Impor 83 baris').click();`, `return (window.__tkBenchToasts ?? []).some((t) => t.includes('okurensi diimpor'));`);
    await page.getByTestId('occ-import-dialog').getByRole('button', { name: 'Selesai' }).click();
  }

  // The exports write every taxon: on the sample only.
  if (wanted('export') && moreTaxa === 0) {
    // The second PDF is set by the typesetting process the first one started.
    for (const [format, label, ext] of [['docx', 'Word', 'docx'], ['pdf', 'PDF', 'pdf'], ['pdf', 'PDF (again)', 'pdf']]) {
      await view('export', '[data-testid="export-view"]');
      await page.locator(`[role="radio"][data-format="${format}"]`).click();
      dialogAnswer = path.join(home.work, `ekspor.${ext}`);
      await timed(page, `export ${label} of the project to its toast`, click('[data-testid="export-run"]'), `return (window.__tkBenchToasts ?? []).some((t) => t.startsWith('Ekspor') && t.endsWith('selesai'));`);
      await page.evaluate(() => (window.__tkBenchToasts = []));
    }
  }

  const over = rows.filter(([, ms]) => ms >= GOAL_MS);
  console.log(over.length ? `${over.length} of ${rows.length} actions over ${GOAL_MS} ms` : `all ${rows.length} actions under ${GOAL_MS} ms`);
} finally {
  await context?.close();
  server?.stop();
  home.remove();
}
