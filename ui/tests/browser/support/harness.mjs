// Shared set-up of the browser tests: a devserver of its own per test (in a
// fresh HOME), Debian's chromium through playwright-core with a fresh
// profile and no background networking, and helpers to call the core the
// way the page does.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { distCopy } from './dist_copy.mjs';

const here = import.meta.dirname;
export const uiDir = path.resolve(here, '../../..');
export const artifactsDir = process.env.TK_TEST_ARTIFACTS || path.join(uiDir, 'test-artifacts');

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const SANITIZER_REPORT = /ERROR: (Address|Leak)Sanitizer|runtime error: /;

const WAIT_LIMIT_MS = 120000;

// A toast leaves after a few seconds, and on a busy machine a test may look
// later than that. Every toast is noted as it appears (in each page, before
// the interface's own script runs), and tests wait for the note rather than
// for the toast to be still on screen.
function recordToasts() {
  const seen = (window.__tkToastsSeen = []);
  const noted = new WeakSet();
  const note = () => {
    for (const el of document.querySelectorAll('[data-testid="toast"]')) {
      if (noted.has(el)) continue;
      noted.add(el);
      const text = (el.querySelector('.toast-text') ?? el).textContent.trim();
      seen.push({ text, kind: el.dataset.kind ?? '' });
    }
  };
  new MutationObserver(note).observe(document, { childList: true, subtree: true });
}

// A job can end before a busy test has looked at its card. While a test sets
// `window.__tkHoldJobEnds` (true for every job, or a text the job's label
// holds), the final "job" event of such a job is kept back (its card stays
// with the last progress shown) until the test calls
// `window.__tkReleaseJobEnds()`.
function holdJobEnds() {
  const held = [];
  window.__tkHoldJobEnds = false;
  window.__tkReleaseJobEnds = () => {
    window.__tkHoldJobEnds = false;
    for (const deliver of held.splice(0)) deliver();
  };
  const add = EventSource.prototype.addEventListener;
  EventSource.prototype.addEventListener = function (type, listener, options) {
    if (type !== 'job' || typeof listener !== 'function') return add.call(this, type, listener, options);
    const wrapped = function (ev) {
      let update = null;
      try {
        update = JSON.parse(ev.data);
      } catch {}
      const hold = window.__tkHoldJobEnds;
      const mine =
        hold === true || (typeof hold === 'string' && hold !== '' && String(update?.label ?? '').includes(hold));
      if (update?.finished === true && mine) held.push(() => listener.call(this, ev));
      else listener.call(this, ev);
    };
    return add.call(this, type, wrapped, options);
  };
}

// A one-frame picture drawn by ffmpeg from a lavfi source (`testsrc=size=…`,
// `color=c=…:s=…`), written to `file`, whose path it answers.
export function stillPicture(file, source) {
  execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', source, '-frames:v', '1', file]);
  return file;
}

// Presses "Batalkan" on the card of a job whose card holds `text` (any job's
// for '') from inside the page, the moment the card shows: a job can end
// while a busy test is still on its way to the button.
export function cancelJobOnSight(page, text = '') {
  return page.evaluate((want) => {
    const press = () => {
      for (const card of document.querySelectorAll('[data-testid="job-card"]')) {
        if (!(card.textContent ?? '').includes(want)) continue;
        const button = card.querySelector('button[aria-label="Batalkan"]');
        if (!button) continue;
        button.click();
        return true;
      }
      return false;
    };
    if (press()) return;
    const watch = new MutationObserver(() => press() && watch.disconnect());
    watch.observe(document.body, { childList: true, subtree: true });
  }, text);
}

// Waits until a toast of `kind` (any kind when left out) has been shown with
// `text`: a part of its text, or a RegExp. Answers the toast's whole text.
// `since` (a count from `toastsSeen`) leaves out the toasts shown before, for
// a notice the test expects again.
export async function toastShown(page, text, { kind = '', exact = false, since = 0 } = {}) {
  const want = text instanceof RegExp ? { source: text.source, flags: text.flags } : { text: String(text) };
  const handle = await page.waitForFunction(
    ([w, k, ex, from]) => {
      const hit = (window.__tkToastsSeen ?? []).slice(from).find((s) => {
        if (k && s.kind !== k) return false;
        if (w.source !== undefined) return new RegExp(w.source, w.flags).test(s.text);
        return ex ? s.text === w.text : s.text.includes(w.text);
      });
      return hit ? hit.text : null;
    },
    [want, kind, exact, since],
  );
  return handle.jsonValue();
}

// Waits until `fn` (run in the page, and free to await the core) answers
// something true, and answers that. Playwright's waitForFunction takes the
// promise an async function returns for a true answer and stops at once.
export async function until(page, fn, arg, { polling = 50 } = {}) {
  for (;;) {
    const value = await page.evaluate(fn, arg);
    if (value) return value;
    await page.waitForTimeout(polling);
  }
}

// The toasts shown so far, oldest first, as `{ text, kind }`.
export function toastsSeen(page) {
  return page.evaluate(() => window.__tkToastsSeen ?? []);
}

export function usingRealCore() {
  return !!process.env.TK_DEVSERVER;
}

// Starts a devserver in a temporary HOME. `dialogPath` is what the native
// open and save dialogs answer.
export async function startServer({ dialogPath, env: extraEnv = {} } = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tk-ui-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local/share'),
    TK_UI_DIST: distCopy(process.env.TK_UI_DIST || path.join(uiDir, 'dist')),
  };
  Object.assign(env, extraEnv);
  if (dialogPath) env.TK_DEVSERVER_DIALOG_PATH = typeof dialogPath === 'function' ? dialogPath(home) : dialogPath;
  else delete env.TK_DEVSERVER_DIALOG_PATH;
  const [cmd, args] = usingRealCore()
    ? [process.env.TK_DEVSERVER, ['--port', '0', '--ui', env.TK_UI_DIST]]
    : [process.execPath, [path.join(here, 'stub-devserver.mjs'), '--port', '0']];
  const proc = spawn(cmd, args, { env, cwd: home, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => (stderr += d));
  const url = await new Promise((resolve, reject) => {
    let out = '';
    // Only a hung start: a machine busy with a build may take a while.
    // One that never started is ended here: left running, it would keep the
    // test file's process alive after its tests, and the whole run waiting.
    const timer = setTimeout(() => {
      proc.kill('SIGKILL');
      reject(new Error(`devserver did not start: ${stderr}`));
    }, 120000);
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:\d+\//.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[0]);
      }
    });
    proc.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`devserver exited with ${code}: ${stderr}`));
    });
    // A devserver that cannot be started at all (a wrong path) never exits.
    proc.on('error', (e) => {
      clearTimeout(timer);
      reject(new Error(`devserver could not be started: ${e.message}`));
    });
  });
  const server = {
    url,
    home,
    dialogPath: env.TK_DEVSERVER_DIALOG_PATH,
    async ipc(command, args = {}) {
      const res = await fetch(`${url}ipc/${command}`, {
        method: 'POST',
        body: JSON.stringify(args),
        headers: { 'Content-Type': 'application/json' },
      });
      const body = await res.json();
      if (!res.ok) throw new Error(body.error);
      return body;
    },
    async stop() {
      proc.kill('SIGTERM');
      await new Promise((r) => (proc.exitCode !== null || proc.signalCode !== null ? r() : proc.once('exit', r)));
      fs.rmSync(home, { recursive: true, force: true });
      // A core built with the sanitizers reports a fault on its error output
      // and aborts; the page may never notice, so the test fails here.
      if (SANITIZER_REPORT.test(stderr) || (proc.signalCode !== null && proc.signalCode !== 'SIGTERM'))
        throw new Error(`devserver ended with ${proc.signalCode ?? proc.exitCode}:\n${stderr}`);
    },
  };
  return server;
}

export async function openBrowser(url, { width = 1360, height = 860 } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tk-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width, height },
    locale: 'id-ID',
    timezoneId: 'Asia/Jakarta',
  });
  // No test reaches the internet: anything not on this machine is refused
  // here, and a test that stands in for a service answers it with a route
  // of its own (added later, so it is asked first).
  await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/]|localhost[:/])/, (route) => route.abort());
  // Waits are for the page to get somewhere, never a measure of speed: the
  // limit only catches a page that will not get there at all.
  context.setDefaultTimeout(WAIT_LIMIT_MS);
  await context.addInitScript(recordToasts);
  await context.addInitScript(holdJobEnds);
  const page = context.pages()[0] ?? (await context.newPage());
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(url);
  return {
    page,
    errors,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

export async function screenshot(page, name) {
  fs.mkdirSync(artifactsDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactsDir, `${name}.png`) });
}

// Runs a test body with a server and a browser, always cleaning both up.
export async function withApp(t, opts, body) {
  const server = await startServer(opts);
  // Screens that edit a project need the real core behind them; the
  // stand-in only knows the frame's commands.
  if (opts.coreOnly && !usingRealCore()) {
    await server.stop();
    t.skip('needs the real core');
    return;
  }
  if (opts.stubOnly && usingRealCore()) {
    await server.stop();
    t.skip("needs the stand-in's slow answers");
    return;
  }
  let browser;
  try {
    browser = await openBrowser(server.url, opts);
    await body({ server, ...browser });
    if (browser.errors.length) throw browser.errors[0];
  } catch (e) {
    // What the page showed when the test failed, for reading afterwards:
    // a failure seen once on a busy machine is otherwise gone.
    if (browser) {
      const name = `FAILED-${String(t.name)
        .replace(/[^\w.-]+/g, '_')
        .slice(0, 80)}`;
      await screenshot(browser.page, name).catch(() => {});
      const text = await browser.page.evaluate(() => document.body?.innerText ?? '').catch(() => '');
      const errors = browser.errors.map((x) => String(x?.stack ?? x)).join('\n');
      fs.writeFileSync(path.join(artifactsDir, `${name}.txt`), `${text}\n\n${errors}\n`);
    }
    throw e;
  } finally {
    await browser?.close();
    await server.stop();
  }
}

// Resolves once the page has drawn two more frames: what an input or an
// answer already handed to the page changes has reached the screen by then.
// For a check that something did not happen.
export function nextFrames(page) {
  return page.evaluate(
    () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0)))),
  );
}

// Chooses `name` in the workspace's list through its search and answers the
// taxon's id. The list answers the search a moment after the typing, and a
// row clicked just before is replaced under the pointer: the click waits for
// a species' list to hold only its genus, and is made again should the
// choice not arrive.
export async function pickTaxon(page, name) {
  await page.getByTestId('ws-search').fill(name);
  const genus = name.includes(' ') ? name.split(' ')[0] : '';
  await page.waitForFunction(
    ([n, g]) => {
      const rows = [...document.querySelectorAll('[data-testid="ws-row"]')];
      return rows.some((r) => r.textContent.includes(n)) && rows.every((r) => r.textContent.includes(g));
    },
    [name, genus],
  );
  const row = page.getByTestId('ws-row').filter({ hasText: name }).first();
  const id = Number(await row.getAttribute('data-id'));
  for (let tries = 1; ; tries++) {
    await row.click();
    const chosen = await page
      .waitForFunction((i) => window.__tkFrame.state.selectedTaxon === i, id, { timeout: 20000 })
      .then(
        () => true,
        () => false,
      );
    if (chosen || tries === 5) break;
  }
  await page.getByTestId('taxon-title').filter({ hasText: name }).waitFor();
  return id;
}

// The frame's handle for automation (see App.svelte).
export function frame(page, fn, arg) {
  return page.evaluate(fn, arg);
}

// The arguments of `occurrence_save` for a new record of `taxonId` at a
// place, every other field empty.
export const occurrence = (taxonId, latitude, longitude, locality) => ({
  o: {
    id: 0,
    taxonId,
    basisOfRecord: 'HumanObservation',
    eventDate: '',
    locality,
    province: '',
    countryCode: 'ID',
    latitude,
    longitude,
    recordedBy: '',
    catalogNumber: '',
    remarks: '',
    source: '',
  },
});
