// What the interface benchmarks share: a fresh home for the run, tk-devserver
// serving the built interface with its IPC reachable from here, Debian's
// chromium with a profile of its own, and a timer that runs an action inside
// the page and waits, frame by frame, for the screen to show its result.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

export const root = path.resolve(import.meta.dirname, '..');
const { chromium } = createRequire(path.join(root, 'ui', 'package.json'))('playwright-core');

// A temporary HOME and data folder, and the environment of a program run
// in them with no display and no routed web services.
export function benchHome(prefix) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const env = { ...process.env, HOME: work, XDG_DATA_HOME: path.join(work, 'data') };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  delete env.TK_SERVICES_BASE;
  return { work, env, remove: () => fs.rmSync(work, { recursive: true, force: true }) };
}

// Starts the build's tk-devserver on a free port; `ipc` calls a core
// command as the page does.
export async function startDevserver(build, env) {
  const proc = spawn(path.join(build, 'tests', 'tk-devserver'), ['--port', '0', '--ui', process.env.TK_BENCH_UI || path.join(root, 'ui', 'dist')], {
    env,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:\d+\//.exec(out);
      if (m) resolve(m[0]);
    });
    proc.on('exit', (c) => reject(new Error(`tk-devserver exited with ${c}`)));
  });
  const ipc = async (command, args) => {
    const r = await fetch(`${url}ipc/${command}`, { method: 'POST', body: JSON.stringify(args) });
    if (!r.ok) throw new Error(await r.text());
    return r.json();
  };
  return { url, ipc, stop: () => proc.kill('SIGTERM') };
}

// Chromium headless at the main window's size, nothing leaving the machine.
export async function launchBrowser(work, viewport = { width: 1360, height: 860 }) {
  const context = await chromium.launchPersistentContext(path.join(work, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
    viewport,
  });
  await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/]|localhost[:/])/, (route) => route.abort());
  const page = context.pages()[0] ?? (await context.newPage());
  return { context, page };
}

// Runs the body of `start` in the page and answers the milliseconds until
// the body of `done` returns true, checked every frame. Both are function
// bodies given `a` (`arg`), so the clock starts and stops inside the page.
export function timeInPage(page, start, done, arg) {
  return page.evaluate(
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
}

// One printed figure beside its goal, and what else the caller notes.
export function printRow(label, ms, goal, { width = 46, note = '' } = {}) {
  console.log(`  ${label.padEnd(width)} ${ms.toFixed(0).padStart(6)} ms   goal < ${goal} ms${ms < goal ? '       ' : '  (over)'}${note}`);
}
