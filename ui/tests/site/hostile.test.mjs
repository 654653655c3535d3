// Script planted in the data runs nowhere the program publishes. Payloads of
// every kind go into every field that reaches a page (a table of field by
// payload; each payload sets its own global window.__pwned_N); the site, the
// single page and the preview are opened in chromium, and no planted global
// appears before or after clicking every link, and no request leaves the
// site's own folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { startServer } from '../browser/support/harness.mjs';

const tanakora = process.env.TK_TANAKORA;
// Every address a payload would fetch names this, so any request for it is
// caught whatever its kind.
const TRAP = 'http://127.0.0.1:9/pwn';

// Fragments of rich text (topic contents, captions, glossary definitions).
const RICH = [
  ['script', (n) => `<script>window.__pwned_${n}=1</script>`],
  ['img onerror', (n) => `<img src="x.png" onerror="window.__pwned_${n}=1">`],
  ['svg script', (n) => `<svg><script>window.__pwned_${n}=1</script></svg>`],
  ['svg onload', (n) => `<svg onload="window.__pwned_${n}=1"><rect/></svg>`],
  ['srcset', (n) => `<img srcset="${TRAP}-${n}.png 1x" src="y.png">`],
  ['link javascript', (n) => `<a href="javascript:window.__pwned_${n}=1">klik-${n}</a>`],
  ['link javascript, hidden', (n) => `<a href="jav&#x09;ascript&colon;window.__pwned_${n}=1">klik-${n}</a>`],
  ['iframe javascript', (n) => `<iframe src="javascript:parent.__pwned_${n}=1"></iframe>`],
  ['style import', (n) => `<style>@import url("${TRAP}-${n}.css");</style><p>gaya-${n}</p>`],
  ['style attribute', (n) => `<p style="background:url(${TRAP}-${n}.png)">latar-${n}</p>`],
  ['picture outside', (n) => `<img src="${TRAP}-${n}.png">`],
  ['picture above the site', (n) => `<img src="../../../pwn-${n}.png">`],
  ['link to another host', (n) => `<a href="//127.0.0.1:9/pwn-${n}">host-${n}</a>`],
  ['object', (n) => `<object data="javascript:window.__pwned_${n}=1"></object>`],
  ['base and refresh', (n) => `<base href="${TRAP}-${n}/"><meta http-equiv="refresh" content="0;url=javascript:window.__pwned_${n}=1">`],
  ['form', (n) => `<form action="javascript:window.__pwned_${n}=1"><button>kirim-${n}</button></form>`],
];
const RICH_FIELDS = ['topic', 'caption', 'section caption', 'definition', 'term caption'];
// Plain fields come out escaped; a payload there must show as text.
const PLAIN = (n) => `"><script>window.__pwned_${n}=1</script><img src=x onerror="window.__pwned_${n}=1">`;
const PLAIN_FIELDS = ['authorship', 'vernacular', 'family', 'reference', 'locality', 'topic title', 'term', 'project title'];

function plantings() {
  const rich = {};
  const expected = [];
  RICH_FIELDS.forEach((field, f) => {
    rich[field] = RICH.map(([, make], p) => {
      const n = 100 * (f + 1) + p;
      expected.push(n);
      return `<p>${make(n)}</p>`;
    }).join('') + '<p>Mirip Amorphophallus titanum.</p>';
  });
  const plain = {};
  PLAIN_FIELDS.forEach((field, f) => {
    const n = 900 + f;
    expected.push(n);
    plain[field] = PLAIN(n);
  });
  return { rich, plain, expected };
}

function run(args) {
  return execFileSync(tanakora, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

// The sample project with every planting on Rafflesia arnoldii, a photo on
// its page and under its first topic, and the photo and a hostile
// definition on the first glossary term. Answers the taxon's id.
function plant(project) {
  const folder = path.join(project, 'media', 'foto');
  fs.mkdirSync(folder, { recursive: true });
  execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x240', '-frames:v', '1',
    path.join(folder, 'raff.jpg')]);
  const py = `
import json, sqlite3, sys
p = json.loads(sys.argv[2]); rich = p["rich"]; plain = p["plain"]
c = sqlite3.connect(sys.argv[1])
(tid,) = c.execute("SELECT id FROM taxon WHERE scientific_name = 'Rafflesia arnoldii'").fetchone()
(topic,) = c.execute("SELECT id FROM topic ORDER BY sort_order, id LIMIT 1").fetchone()
c.execute("DELETE FROM taxon_topic WHERE taxon_id = ? AND topic_id = ?", (tid, topic))
c.execute("INSERT INTO taxon_topic(taxon_id, topic_id, html, plain) VALUES (?, ?, ?, 'x')", (tid, topic, rich["topic"]))
c.execute("UPDATE taxon SET authorship = ?, family = ? WHERE id = ?", (plain["authorship"], plain["family"], tid))
c.execute("INSERT INTO alt_name(taxon_id, name, name_type, language) VALUES (?, ?, 'vernacular', 'id')", (tid, plain["vernacular"]))
rid = c.execute("INSERT INTO reference(citation, url) VALUES (?, 'javascript:window.__pwned_950=1')", (plain["reference"],)).lastrowid
c.execute("INSERT INTO taxon_reference(taxon_id, reference_id) VALUES (?, ?)", (tid, rid))
c.execute("INSERT INTO occurrence(taxon_id, event_date, locality) VALUES (?, '2024-01-02', ?)", (tid, plain["locality"]))
c.execute("UPDATE topic SET title = ?, color = ? WHERE id = ?", (plain["topic title"], "red;background:url(${TRAP}-color.png)", topic))
mid = c.execute("INSERT INTO media(file_path, media_type, mime, width, height, caption, creator, license) "
                "VALUES ('foto/raff.jpg', 'image', 'image/jpeg', 320, 240, ?, 'Budi', 'CC-BY')", (rich["caption"],)).lastrowid
c.execute("INSERT INTO media_link(media_id, taxon_id, topic_id, is_primary, sort_order) VALUES (?, ?, NULL, 1, 0)", (mid, tid))
c.execute("INSERT INTO media_link(media_id, taxon_id, topic_id, caption_override, is_primary, sort_order) VALUES (?, ?, ?, ?, 0, 1)",
          (mid, tid, topic, rich["section caption"]))
(term,) = c.execute("SELECT id FROM glossary_term ORDER BY id LIMIT 1").fetchone()
c.execute("UPDATE glossary_term SET definition = ?, excluded = 0 WHERE id = ?", (rich["definition"], term))
(sid,) = c.execute("SELECT set_id FROM glossary_term WHERE id = ?", (term,)).fetchone()
c.execute("INSERT INTO glossary_term(set_id, term, definition) VALUES (?, ?, '<p>x</p>')", (sid, plain["term"]))
c.execute("INSERT INTO media_link(media_id, term_id, caption_override, is_primary, sort_order) VALUES (?, ?, ?, 0, 0)",
          (mid, term, rich["term caption"]))
c.execute("INSERT INTO setting(key, value) VALUES ('project.title', ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
          (plain["project title"],))
c.commit()
print(tid)
`;
  const { rich, plain } = plantings();
  return execFileSync('python3', ['-c', py, path.join(project, 'data.sqlite'), JSON.stringify({ rich, plain })],
    { encoding: 'utf8' }).trim();
}

function sampleProject(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tk-hostile-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  run(['contoh', path.join(dir, 'Contoh')]);
  const project = path.join(dir, 'Contoh.tanakora');
  const taxon = plant(project);
  return { dir, project, taxon };
}

function htmlFiles(folder) {
  const out = [];
  for (const entry of fs.readdirSync(folder, { withFileTypes: true, recursive: true })) {
    if (entry.isFile() && entry.name.endsWith('.html')) out.push(path.join(entry.parentPath ?? entry.path, entry.name));
  }
  return out.sort();
}

// A browser that records every request and refuses every one that is not a
// file of `allowed` (a URL prefix) or embedded data. Links to the outside
// world (the reference services) may be followed by a click; they are
// refused here, and they never name the trap.
async function watchedBrowser(allowed) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tk-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: { width: 1200, height: 800 },
  });
  const escapes = [];
  const outbound = [];
  context.on('request', (req) => {
    const url = req.url();
    const inside = allowed.some((a) => url.startsWith(a)) || url.startsWith('data:');
    if (url.includes('pwn')) escapes.push(url);
    else if (inside) return;
    else if (req.isNavigationRequest() && /^https?:/.test(url)) outbound.push(url);
    else escapes.push(url);
  });
  // Nothing reaches the network: what is not the page's own is refused.
  await context.route(/^https?:/, (route) => {
    const url = route.request().url();
    if (allowed.some((a) => url.startsWith(a))) return route.continue();
    return route.abort();
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const errors = [];
  const refused = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (/Content Security Policy/.test(m.text())) refused.push(m.text()); });
  page.on('dialog', (d) => d.dismiss().catch(() => {}));
  return {
    page, escapes, outbound, errors, refused,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The planted globals of the page's document and its frames. A click that
// navigates may destroy the document under the question: it is asked
// again of the document that loaded.
async function planted(page) {
  const ask = () => page.evaluate(() => {
    const found = Object.keys(window).filter((k) => k.startsWith('__pwned'));
    for (const f of document.querySelectorAll('iframe')) {
      try { found.push(...Object.keys(f.contentWindow).filter((k) => k.startsWith('__pwned'))); } catch { /* another origin */ }
    }
    return found;
  });
  for (let attempt = 0; ; attempt++) {
    try {
      return await ask();
    } catch (e) {
      if (attempt >= 3) throw e;
      await page.waitForLoadState('load').catch(() => {});
    }
  }
}

// Opens the page, checks it, then (with `click`) clicks each of its links in
// turn, coming back to the page after each, and checks whatever document the
// click left. Links to the page's own embedded pictures are not followed.
async function walk(b, url, { click = true } = {}) {
  const { page } = b;
  await page.goto(url);
  await page.waitForLoadState('load');
  assert.deepEqual(await planted(page), [], `${url}: no planted global on load`);
  if (!click) return;
  const hrefs = await page.locator('a').evaluateAll((as) => as.map((a) => a.getAttribute('href')));
  for (let i = 0; i < hrefs.length; i++) {
    if (hrefs[i]?.startsWith('data:')) continue;
    if (page.url() !== url) {
      await page.goto(url);
      await page.waitForLoadState('load');
    }
    const link = page.locator('a').nth(i);
    if (!(await link.isVisible())) {
      await link.evaluate((a) => a.click());
    } else {
      await link.click({ noWaitAfter: true, timeout: 5000 }).catch(() => link.evaluate((a) => a.click()));
    }
    await page.waitForLoadState('load').catch(() => {});
    assert.deepEqual(await planted(page), [], `${url}: no planted global after clicking ${hrefs[i]}`);
  }
}

// The field reached the page, and only as text: no element or attribute
// of the payload is left.
function shownAsText(html, n) {
  return html.includes(`window.__pwned_${n}=1`) && !html.includes(`<script>window.__pwned_${n}`) &&
    !html.includes(`onerror="window.__pwned_${n}`);
}

for (const template of ['modern', 'rimbara', 'editorial']) {
  test(`hostile data (${template}): the site, its pages and links run and fetch nothing planted`, { skip: !tanakora && 'needs TK_TANAKORA' }, async (t) => {
    const { dir, project } = sampleProject(t);
    const site = path.join(dir, 'situs');
    run(['ekspor', project, 'html', site, '--template', template]);
    const siteUrl = pathToFileURL(site).href + '/';
    const pages = htmlFiles(site);
    assert.ok(pages.length > 3);

    const sheet = fs.readFileSync(path.join(site, 'spesies', 'rafflesia_arnoldii.html'), 'utf8');
    for (const field of ['authorship', 'vernacular', 'family', 'reference', 'locality', 'topic title']) {
      const n = 900 + PLAIN_FIELDS.indexOf(field);
      assert.ok(shownAsText(sheet, n), `${field} is shown as text`);
    }
    assert.ok(shownAsText(fs.readFileSync(path.join(site, 'glosarium.html'), 'utf8'), 906), 'the term is shown as text');
    assert.match(sheet, /<a class="tx" href="amorphophallus_titanum\.html">Amorphophallus titanum<\/a>/,
      'the auto-linker links the cleaned content');

    const b = await watchedBrowser([siteUrl]);
    try {
      // Every page is opened; the links are clicked where the plantings are.
      for (const file of pages) await walk(b, pathToFileURL(file).href, { click: /rafflesia_arnoldii|glosarium/.test(file) });
      assert.deepEqual(b.escapes, [], 'no request leaves the site folder');
      assert.ok(b.outbound.every((u) => !u.includes('pwn')));
      assert.deepEqual(b.errors, [], 'no page error');
      assert.deepEqual(b.refused, [], 'the cleaner left nothing for the policy to refuse, and it refuses none of the site\'s own code');
      // The site's own script still works under the policy: the search.
      await b.page.goto(pathToFileURL(path.join(site, 'index.html')).href);
      await b.page.locator('#q').fill('rafflesia');
      await b.page.locator('#results a').first().waitFor();
    } finally {
      await b.close();
    }
  });

  test(`hostile data (${template}): the single page runs and fetches nothing planted`, { skip: !tanakora && 'needs TK_TANAKORA' }, async (t) => {
    const { dir, project, taxon } = sampleProject(t);
    const file = path.join(dir, 'halaman.html');
    run(['ekspor', project, 'html', file, '--template', template, '--takson', taxon]);
    // The page's folder is its site: a picture named without a folder is
    // looked for beside it, and nowhere else.
    const b = await watchedBrowser([pathToFileURL(dir).href + '/']);
    try {
      await walk(b, pathToFileURL(file).href);
      assert.deepEqual(b.escapes, [], 'the single page loads nothing outside its folder');
      assert.deepEqual(b.errors, []);
      // Pictures named without a folder are refused: a single page loads no file.
      assert.ok(b.refused.every((m) => /img-src data:/.test(m)), b.refused.join('\n'));
    } finally {
      await b.close();
    }
  });
}

test('hostile data: the preview runs and fetches nothing planted', { skip: !(tanakora && process.env.TK_DEVSERVER) && 'needs TK_TANAKORA and TK_DEVSERVER' }, async (t) => {
  const { project, taxon } = sampleProject(t);
  const server = await startServer();
  try {
    await server.ipc('project_open', { path: project });
    for (const template of ['modern', 'rimbara', 'editorial']) {
      const html = await server.ipc('preview_sheet', { taxonId: Number(taxon), template });
      // Shown the way the interface shows it outside the desktop shell: the
      // media under the server's own path; opened as a page of its own here,
      // so the policy alone keeps it quiet, without the dialog's sandbox.
      const pageUrl = `${server.url}pratinjau-${template}.html`;
      // The program's own origin, whose media path serves the project's files.
      const b = await watchedBrowser([server.url]);
      try {
        await b.page.route(pageUrl, (route) => route.fulfill({
          contentType: 'text/html; charset=utf-8',
          body: html.split('tanakora://localhost/').join('/tanakora/'),
        }));
        await walk(b, pageUrl);
        assert.deepEqual(b.escapes, [], `${template}: the preview fetches nothing from outside the program`);
        assert.deepEqual(b.errors, [], template);
        assert.deepEqual(b.refused, [], template);
      } finally {
        await b.close();
      }
    }
  } finally {
    await server.stop();
  }
});
