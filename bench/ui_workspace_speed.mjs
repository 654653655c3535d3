#!/usr/bin/env node
// The taxon workspace on a large generated project, in Debian's chromium
// against tk-devserver: the time from opening the workspace to its first
// rows, and the time of a scroll to the middle of the list until the rows
// there are drawn. Each figure beside its goal. Not run by ctest.
//   node bench/ui_workspace_speed.mjs [build] [count]
//   TK_UI_BENCH_PROJECT=/tmp/uji.tanakora node bench/ui_workspace_speed.mjs
// Needs a full build (tanakora, tk-devserver and ui/dist).
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const root = path.resolve(import.meta.dirname, '..');
const build = path.resolve(process.argv[2] || path.join(root, 'build'));
const count = Number(process.argv[3] || 1_000_000);
const { chromium } = createRequire(path.join(root, 'ui', 'package.json'))('playwright-core');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tk-uibench-'));
const env = { ...process.env, HOME: work, XDG_DATA_HOME: path.join(work, 'data') };
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
// TK_UI_BENCH_PROJECT names a project already filled (by `isi-uji`), which
// saves the minutes of filling a million taxa on every run.
const given = process.env.TK_UI_BENCH_PROJECT;
const project = given ? path.resolve(given) : path.join(work, 'uji.tanakora');

function row(label, ms, goal) {
  console.log(`  ${label.padEnd(40)} ${ms.toFixed(0).padStart(7)} ms   goal < ${goal} ms ${ms < goal ? '' : '  (over)'}`);
}

let server;
let context;
try {
  if (!given) {
    console.log(`filling ${count.toLocaleString('en')} taxa…`);
    execFileSync(path.join(build, 'tanakora'), ['contoh', project], { env, stdio: 'ignore' });
    execFileSync(path.join(build, 'tanakora'), ['isi-uji', project, String(count)], { env, stdio: 'inherit' });
  }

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
  await ipc('project_open', { path: project });

  context = await chromium.launchPersistentContext(path.join(work, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
    viewport: { width: 1360, height: 860 },
  });
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(url);
  await page.locator('.recent-open').first().click();
  await page.getByTestId('home').waitFor({ timeout: 120000 });

  const open = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const t0 = performance.now();
        document.querySelector('[data-view="taxa"]').click();
        const tick = () => (document.querySelector('[data-testid="ws-row"]') ? resolve(performance.now() - t0) : requestAnimationFrame(tick));
        tick();
      }),
  );
  const total = await page.evaluate(() => Number(document.querySelector('[data-testid="ws-count"]').textContent.replace(/\D/g, '')));

  const scroll = await page.evaluate(
    (n) =>
      new Promise((resolve) => {
        const list = document.querySelector('[data-testid="ws-list"]');
        const mid = Math.floor(n / 2);
        const t0 = performance.now();
        list.scrollTop = mid * 28;
        const tick = () => {
          const drawn = [...list.querySelectorAll('[data-testid="ws-row"]')].some((r) => Math.abs(parseFloat(r.style.top) - mid * 28) < 28 * 20);
          if (drawn && !list.querySelector('.ws-row.placeholder')) resolve(performance.now() - t0);
          else requestAnimationFrame(tick);
        };
        tick();
      }),
    total,
  );
  console.log(`workspace on ${total.toLocaleString('en')} taxa:`);
  row('open to first rows', open, 300);
  row('scroll to the middle, rows drawn', scroll, 100);
} finally {
  await context?.close();
  server?.kill('SIGTERM');
  fs.rmSync(work, { recursive: true, force: true });
}
