// The script every page of an exported site loads: instant search over the
// search data, the index tabs and the image lightbox, on a page of the same
// shape as the built-in templates write, opened from disk as a visitor would.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { openBrowser, screenshot } from './support/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const builtin = path.join(here, '..', '..', '..', 'src', 'export', 'site', 'builtin');
const script = path.join(builtin, 'app.js');

const entries = [
  { a: 'Beringin', c: 'Beringin', f: 'Moraceae', n: 'Ficus benjamina', s: 'ficus_benjamina' },
  { a: '', c: 'Kopi', f: 'Rubiaceae', n: 'Coffea café', s: 'coffea_cafe' },
  { a: 'Ficus elastica', c: '', f: 'Moraceae', n: 'Karet kebo', s: 'karet' },
  { a: '', c: '', f: '', n: 'Nama <b>aneh</b>', s: 'aneh' },
];
for (let i = 0; i < 45; i++) entries.push({ a: '', c: 'Jenis uji', f: 'Ujiaceae', n: `Testus nomor${i}`, s: `testus_${i}` });

function site() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tk-site-script-'));
  fs.mkdirSync(path.join(dir, 'assets'));
  fs.mkdirSync(path.join(dir, 'spesies'));
  fs.writeFileSync(path.join(dir, 'spesies', 'karet.html'), '<!doctype html><title>karet</title>');
  fs.copyFileSync(script, path.join(dir, 'assets', 'app.js'));
  fs.copyFileSync(path.join(builtin, 'style.css'), path.join(dir, 'assets', 'style.css'));
  fs.writeFileSync(path.join(dir, 'assets', 'search-data.js'), `window.TK_INDEX = ${JSON.stringify(entries)};`);
  fs.writeFileSync(path.join(dir, 'pic.svg'), '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30"><rect width="40" height="30" fill="green"/></svg>');
  fs.writeFileSync(path.join(dir, 'index.html'), `<!doctype html><html lang="id"><head><meta charset="utf-8"><link rel="stylesheet" href="assets/style.css"></head><body>
<header class="site-header"><div class="wrap"><a class="brand" href="index.html">Flora Uji</a>
<input id="q" class="search" type="search" autocomplete="off" placeholder="Cari spesies…"><div id="results" class="results" hidden></div></div></header><main class="wrap">
<div class="tabs"><button class="tab active" data-tab="az">A–Z</button><button class="tab" data-tab="fam">Per Famili</button></div>
<section id="tab-az" class="tabpanel">az</section><section id="tab-fam" class="tabpanel" hidden>fam</section>
<p id="outside">luar</p><a class="zoom" href="pic.svg"><img src="pic.svg" alt=""></a></main>
<script>window.TK_ROOT = "";</script><script src="assets/search-data.js"></script><script src="assets/app.js"></script>
</body></html>`);
  return dir;
}

test('site script: search, keys, tabs and lightbox', async (t) => {
  const dir = site();
  const browser = await openBrowser(pathToFileURL(path.join(dir, 'index.html')).href, { width: 900, height: 700 });
  t.after(async () => {
    await browser.close();
    fs.rmSync(dir, { recursive: true, force: true });
  });
  const { page, errors } = browser;
  const q = page.locator('#q');
  const box = page.locator('#results');
  const names = () => box.locator('a i').allTextContents();

  // Lower case finds a family or an alternative name; no accent finds an
  // accented name; every word must occur.
  const cases = [
    ['ficus', ['Ficus benjamina', 'Karet kebo']],
    ['MORACEAE beringin', ['Ficus benjamina']],
    ['cafe', ['Coffea café']],
    ['  kopi   coffea ', ['Coffea café']],
    ['ficus kopi', []],
  ];
  for (const [query, want] of cases) {
    await q.fill(query);
    assert.deepEqual(await names(), want, query);
    assert.equal(await box.isHidden(), false, query);
  }
  assert.equal(await box.textContent(), 'Tidak ditemukan');

  // A name holding markup is shown as text.
  await q.fill('aneh');
  assert.deepEqual(await names(), ['Nama <b>aneh</b>']);
  assert.equal(await box.locator('b').count(), 0);

  // 45 matches list 30, in data order, with the common name and family.
  await q.fill('testus');
  assert.equal(await box.locator('a').count(), 30);
  assert.equal(await box.locator('a').first().getAttribute('href'), 'spesies/testus_0.html');
  assert.equal(await box.locator('a small').first().textContent(), 'Jenis uji · Ujiaceae');
  await screenshot(page, 'site-script-search');

  // Arrow keys move the selection within the list; Escape hides it.
  const selected = () => box.locator('a.sel').getAttribute('href');
  await q.press('ArrowUp');
  assert.equal(await selected(), 'spesies/testus_0.html');
  await q.press('ArrowDown');
  await q.press('ArrowDown');
  assert.equal(await selected(), 'spesies/testus_2.html');
  await q.press('ArrowUp');
  assert.equal(await selected(), 'spesies/testus_1.html');
  await q.press('Escape');
  assert.equal(await box.isHidden(), true);

  // An empty query hides the box; a click outside does too.
  await q.fill('ficus');
  await q.fill('');
  assert.equal(await box.isHidden(), true);
  await q.fill('ficus');
  await page.locator('#outside').click();
  assert.equal(await box.isHidden(), true);

  // Enter opens the first result when none is selected.
  await q.fill('karet');
  await q.press('Enter');
  await page.waitForURL(/spesies\/karet\.html$/);
  await page.goBack();
  await page.waitForSelector('#q');

  // Tabs show one panel.
  await page.locator('.tab[data-tab="fam"]').click();
  assert.equal(await page.locator('#tab-fam').isHidden(), false);
  assert.equal(await page.locator('#tab-az').isHidden(), true);
  assert.equal(await page.locator('.tab.active').getAttribute('data-tab'), 'fam');

  // The lightbox opens instead of following the link and closes on a click.
  await page.locator('a.zoom').click();
  const layer = page.locator('.lightbox');
  await layer.waitFor();
  assert.match(await layer.locator('img').getAttribute('src'), /pic\.svg$/);
  assert.match(page.url(), /index\.html$/);
  await layer.click();
  assert.equal(await layer.count(), 0);
  assert.deepEqual(errors, []);
});

test('site script: pages without a search field or data', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tk-site-script-'));
  fs.copyFileSync(script, path.join(dir, 'app.js'));
  fs.writeFileSync(path.join(dir, 'p.html'), '<!doctype html><html><body><p>tanpa pencarian</p><script src="app.js"></script></body></html>');
  const browser = await openBrowser(pathToFileURL(path.join(dir, 'p.html')).href);
  t.after(async () => {
    await browser.close();
    fs.rmSync(dir, { recursive: true, force: true });
  });
  await browser.page.locator('p').click();
  assert.deepEqual(browser.errors, []);
});

// A WAV of `seconds` of silence, small enough to write for each run.
function silentWav(seconds, rate = 8000) {
  const samples = seconds * rate;
  const b = Buffer.alloc(44 + samples * 2);
  b.write('RIFF', 0); b.writeUInt32LE(36 + samples * 2, 4); b.write('WAVE', 8);
  b.write('fmt ', 12); b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24); b.writeUInt32LE(rate * 2, 28); b.writeUInt16LE(2, 32); b.writeUInt16LE(16, 34);
  b.write('data', 36); b.writeUInt32LE(samples * 2, 40);
  return b;
}

test('site script: a click on a spectrogram plays from that time, outside the plot it does nothing', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tk-site-script-'));
  fs.copyFileSync(script, path.join(dir, 'app.js'));
  fs.writeFileSync(path.join(dir, 'suara.wav'), silentWav(10));
  // The picture is 1400 wide as the program draws it, shown at 700.
  fs.writeFileSync(path.join(dir, 'p.html'), `<!doctype html><html><body style="margin:0">
<figure class="audio" style="margin:0"><div class="spec" style="position:relative;width:700px;height:190px;background:#eee"><i style="position:absolute;top:0;bottom:0;width:1px;background:red"></i></div>
<audio preload="auto" src="suara.wav"></audio></figure><script src="app.js"></script></body></html>`);
  const browser = await openBrowser(pathToFileURL(path.join(dir, 'p.html')).href, { width: 900, height: 400 });
  t.after(async () => {
    await browser.close();
    fs.rmSync(dir, { recursive: true, force: true });
  });
  const { page } = browser;
  await page.waitForFunction(() => document.querySelector('audio').duration > 0);
  // Where each seek went, read when it starts: the sound plays on after it.
  await page.evaluate(() => {
    window.seeks = [];
    const audio = document.querySelector('audio');
    audio.addEventListener('seeking', () => window.seeks.push(audio.currentTime));
  });
  // Inside the left margin (52 of 1400 pixels): nothing moves.
  await page.mouse.click(10, 50);
  assert.deepEqual(await page.evaluate(() => window.seeks), []);
  // Half way through the plot is half way through the sound.
  const plotStart = 700 * 52 / 1400, plotWidth = 700 * (1 - 64 / 1400);
  await page.mouse.click(plotStart + plotWidth / 2, 50);
  await page.waitForFunction(() => window.seeks.length === 1);
  const seeks = await page.evaluate(() => window.seeks);
  assert.ok(Math.abs(seeks[0] - 5) < 0.05, `plays from ${seeks[0]}`);
  assert.deepEqual(browser.errors, []);
});
