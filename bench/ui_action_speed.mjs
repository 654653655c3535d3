#!/usr/bin/env node
// Every single action of the interface a user feels, on the sample project,
// in Debian's chromium against tk-devserver: the time from the click (or the
// key) to the changed screen, each beside the 300 ms goal. Not run by ctest.
//   node bench/ui_action_speed.mjs [build]
// Needs a build with tk-devserver and ui/dist.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const GOAL_MS = 300;
const root = path.resolve(import.meta.dirname, '..');
const build = path.resolve(process.argv[2] || path.join(root, 'build'));
const { chromium } = createRequire(path.join(root, 'ui', 'package.json'))('playwright-core');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tk-actbench-'));
const photo = path.join(work, 'bunga.jpg');
execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=2400x1600:rate=1', '-frames:v', '1', photo]);
const env = { ...process.env, HOME: work, XDG_DATA_HOME: path.join(work, 'data'), TK_DEVSERVER_DIALOG_PATH: photo };
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
delete env.TK_SERVICES_BASE;

const rows = [];
function row(label, ms) {
  rows.push([label, ms]);
  console.log(`  ${label.padEnd(46)} ${ms.toFixed(0).padStart(6)} ms ${ms < GOAL_MS ? '' : '  (over)'}`);
}

// Runs `start` in the page and answers the milliseconds until `done` holds,
// checked every frame.
async function timed(page, label, start, done, arg) {
  const ms = await page.evaluate(
    ([s, d, a]) =>
      new Promise((resolve, reject) => {
        const startFn = new Function('a', s);
        const doneFn = new Function('a', d);
        const t0 = performance.now();
        startFn(a);
        const give = setTimeout(() => reject(new Error('no change within 20 s')), 20000);
        const tick = () => {
          if (doneFn(a)) {
            clearTimeout(give);
            resolve(performance.now() - t0);
          } else requestAnimationFrame(tick);
        };
        tick();
      }),
    [start, done, arg],
  );
  row(label, ms);
}

const click = (sel) => `document.querySelector(${JSON.stringify(sel)}).click();`;
const shown = (sel) => `return !!document.querySelector(${JSON.stringify(sel)});`;

let server;
let context;
try {
  server = spawn(path.join(build, 'tests', 'tk-devserver'), ['--port', '0', '--ui', path.join(root, 'ui', 'dist')], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:\d+\//.exec(out);
      if (m) resolve(m[0]);
    });
    server.on('exit', (c) => reject(new Error(`tk-devserver exited with ${c}`)));
  });
  const ipc = async (command, args) => {
    const r = await fetch(`${url}ipc/${command}`, { method: 'POST', body: JSON.stringify(args) });
    if (!r.ok) throw new Error(await r.text());
    return r.json();
  };
  const project = path.join(work, 'Contoh.tanakora');
  await ipc('project_create', { path: project, title: 'Contoh', sample: true, blankColumns: false });

  context = await chromium.launchPersistentContext(path.join(work, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
    viewport: { width: 1360, height: 860 },
  });
  await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/]|localhost[:/])/, (route) => route.abort());
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(url);
  await page.locator('.recent-open').first().waitFor();
  await timed(page, 'open the sample from the recent list', click('.recent-open'), shown('[data-testid="home"]'));

  console.log('the sample project, 1360x860:');
  // First visits load each screen's code; the second visits show the steady state.
  for (const round of ['first', 'again']) {
    for (const [view, sel] of [
      ['taxa', '[data-testid="ws-row"]'], ['topics', '[data-view="topics"].active'], ['media', '[data-testid="media-view"]'],
      ['glossary', '[data-view="glossary"].active'], ['services', '[data-testid="services-view"]'], ['import', '[data-view="import"].active'],
      ['export', '[data-view="export"].active'], ['reports', '[data-testid="report-list"], [data-testid="card-species"], .report-cards'],
      ['trash', '[data-view="trash"].active'], ['settings', '[data-testid="ai-settings"]'], ['home', '[data-testid="card-species"]'],
    ])
      await timed(page, `view ${view} (${round})`, click(`[data-view="${view}"]`), shown(sel));
  }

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
  await timed(page, 'preview of the information page', click('[data-testid="preview-open"]'), shown('[data-testid="preview-dialog"] iframe'));
  await page.keyboard.press('Escape');
  await timed(page, 'command palette (Ctrl+K)', `window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true }));`, shown('[data-testid="palette"]'));
  await page.getByTestId('palette').locator('input').fill('raffl');
  await page.getByTestId('palette').locator('.palette-row[data-kind="entity"]').first().waitFor();
  await page.keyboard.press('Escape');

  await timed(page, 'media page', click('[data-view="media"]'), shown('[data-testid="media-view"]'));
  await timed(page, 'first photo import to its tile', `[...document.querySelectorAll('[data-testid="media-view"] .btn.primary')][0].click();`, shown('[data-testid="media-card"] img'));

  const over = rows.filter(([, ms]) => ms >= GOAL_MS);
  console.log(over.length ? `${over.length} of ${rows.length} actions over ${GOAL_MS} ms` : `all ${rows.length} actions under ${GOAL_MS} ms`);
} finally {
  await context?.close();
  server?.kill('SIGTERM');
  fs.rmSync(work, { recursive: true, force: true });
}
