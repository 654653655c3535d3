#!/usr/bin/env node
// The taxon workspace on a large generated project, in Debian's chromium
// against tk-devserver: the time from opening the workspace to its first
// rows, and the time of a scroll to the middle of the list until the rows
// there are drawn. Each figure beside its goal. Not run by ctest.
//   node bench/ui_workspace_speed.mjs [build] [count]
//   TK_UI_BENCH_PROJECT=/tmp/uji.tanakora node bench/ui_workspace_speed.mjs
// Needs a full build (tanakora, tk-devserver and ui/dist).
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { benchHome, launchBrowser, printRow, root, startDevserver, timeInPage } from './ui_bench.mjs';

const build = path.resolve(process.argv[2] || path.join(root, 'build'));
const count = Number(process.argv[3] || 1_000_000);

const home = benchHome('tk-uibench-');
const env = home.env;
// TK_UI_BENCH_PROJECT names a project already filled (by `isi-uji`), which
// saves the minutes of filling a million taxa on every run.
const given = process.env.TK_UI_BENCH_PROJECT;
const project = given ? path.resolve(given) : path.join(home.work, 'uji.tanakora');

let server;
let context;
try {
  if (!given) {
    console.log(`filling ${count.toLocaleString('en')} taxa…`);
    execFileSync(path.join(build, 'tanakora'), ['contoh', project], { env, stdio: 'ignore' });
    execFileSync(path.join(build, 'tanakora'), ['isi-uji', project, String(count)], { env, stdio: 'inherit' });
  }

  server = await startDevserver(build, env);
  await server.ipc('project_open', { path: project });
  const opened = await launchBrowser(home.work);
  context = opened.context;
  const page = opened.page;
  await page.goto(server.url);
  await page.locator('.recent-open').first().click();
  await page.getByTestId('home').waitFor({ timeout: 120000 });

  const open = await timeInPage(page, `document.querySelector('[data-view="taxa"]').click();`, `return !!document.querySelector('[data-testid="ws-row"]');`);
  const total = await page.evaluate(() => Number(document.querySelector('[data-testid="ws-count"]').textContent.replace(/\D/g, '')));

  const scroll = await timeInPage(
    page,
    `a.list = document.querySelector('[data-testid="ws-list"]'); a.list.scrollTop = a.mid * 28;`,
    `return [...a.list.querySelectorAll('[data-testid="ws-row"]')].some((r) => Math.abs(parseFloat(r.style.top) - a.mid * 28) < 28 * 20) && !a.list.querySelector('.ws-row.placeholder');`,
    { mid: Math.floor(total / 2) },
  );
  console.log(`workspace on ${total.toLocaleString('en')} taxa:`);
  printRow('open to first rows', open, 300, { width: 40 });
  printRow('scroll to the middle, rows drawn', scroll, 100, { width: 40 });
} finally {
  await context?.close();
  server?.stop();
  home.remove();
}
