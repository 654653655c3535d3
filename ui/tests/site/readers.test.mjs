// The exported site as the tools its readers and publishers trust judge it:
// the Nu HTML Checker over every page of a site of each built-in pack and
// of the single page, with no error; and axe-core in chromium on the index,
// a species page and the glossary of each pack, with no finding at all. The
// sample project's Rafflesia arnoldii carries a photograph and a topic text
// of every script with emoji, empty lists, a list nested ten deep and tables
// without rows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { openBrowser } from '../browser/support/harness.mjs';
import { exportSample, tanakora } from './support/sample_site.mjs';

const require = createRequire(import.meta.url);
// Handed to the page through the debugging protocol: the pages' own policy
// refuses scripts they do not name, as it should.
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
let vnuJar = null;
try {
  vnuJar = require('vnu-jar');
} catch {
  vnuJar = null;
}
const haveJava = spawnSync('java', ['-version']).status === 0;

function nestedList(depth) {
  let open = '';
  let close = '';
  for (let i = 1; i <= depth; i++) {
    const tag = i % 2 ? 'ul' : 'ol';
    open += `<${tag}><li>tingkat ${i}`;
    close = `</li></${tag}>` + close;
  }
  return open + close;
}

const MIXED =
  '<p>Rafflesia arnoldii · ꦥꦝ꧀ꦩ · ᬧᬤ᭄ᬫ · ᮕᮓ᮪ᮙ · ᨄᨉᨆ · ڤدما · 大王花 🌺🐝</p>' +
  '<ul></ul><ol><li></li></ol>' +
  nestedList(10) +
  '<table></table><table><tr></tr></table><table><tr><td>sel</td></tr><tr></tr></table><p>akhir</p>';

// The mixed text becomes the first topic of Rafflesia arnoldii.
function mixedTopic(project) {
  const sql = `
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
(tid,) = c.execute("SELECT id FROM taxon WHERE scientific_name = 'Rafflesia arnoldii'").fetchone()
(top,) = c.execute("SELECT id FROM topic ORDER BY sort_order, id LIMIT 1").fetchone()
c.execute("INSERT INTO taxon_topic(taxon_id, topic_id, html, plain) VALUES (?, ?, ?, '') "
          "ON CONFLICT(taxon_id, topic_id) DO UPDATE SET html = excluded.html", (tid, top, sys.argv[2]))
c.commit()
`;
  execFileSync('python3', ['-c', sql, path.join(project, 'data.sqlite'), MIXED]);
}

const PACKS = ['modern', 'rimbara', 'editorial'];

test(
  'the Nu HTML Checker finds no error on any page of any pack, nor on the single page',
  {
    skip: (!tanakora && 'needs TK_TANAKORA') || (!vnuJar && 'vnu-jar missing') || (!haveJava && 'Java missing'),
  },
  (t) => {
    const targets = [];
    for (const pack of PACKS) {
      targets.push(exportSample(t, pack, [], mixedTopic).site);
      targets.push(exportSample(t, pack, ['--takson', '{taxon}'], mixedTopic).site);
    }
    const r = spawnSync('java', ['-jar', vnuJar, '--errors-only', '--skip-non-html', '--format', 'json', ...targets], {
      encoding: 'utf8',
      maxBuffer: 64 * 1024 * 1024,
    });
    const report = JSON.parse(r.stderr || r.stdout || '{"messages": []}');
    const errors = report.messages
      .filter((m) => m.type === 'error' || m.subType === 'fatal')
      .map((m) => `${m.url?.replace(/^file:.*tk-site-[^/]+\//, '')}:${m.lastLine ?? '?'}: ${m.message}`);
    assert.deepEqual(errors, []);
    // Every page was read: the pages of the site and the single page.
    assert.ok(targets.every((p) => fs.existsSync(p)));
  },
);

// Every finding of axe-core's default rules, one line each.
async function audit(page, where) {
  await page.evaluate(axeSource);
  const found = await page.evaluate(async () => {
    // axe's own fetch of the stylesheets is refused by the pages' policy; the
    // browser's style sheets are read as they are.
    const r = await window.axe.run(document, { resultTypes: ['violations'], preload: false });
    return r.violations.map(
      (v) =>
        `${v.id} (${v.impact}): ${v.nodes
          .slice(0, 3)
          .map((n) => n.target.join(' '))
          .join(' | ')}`,
    );
  });
  return found.map((f) => `${where}: ${f}`);
}

for (const pack of PACKS) {
  test(
    `axe-core finds nothing on the index, a species page and the glossary (${pack})`,
    {
      skip: !tanakora && 'needs TK_TANAKORA',
    },
    async (t) => {
      const { site } = exportSample(t, pack, [], mixedTopic);
      const pages = ['index.html', 'spesies/rafflesia_arnoldii.html', 'glosarium.html'];
      const browser = await openBrowser('about:blank');
      try {
        const { page } = browser;
        const findings = [];
        const asked = [];
        // A file the page names and the site lacks (a leaving page's loads
        // may be cut short, which is no fault).
        page.on('requestfailed', (r) => {
          if (r.failure()?.errorText !== 'net::ERR_ABORTED') asked.push(`${r.url()}: ${r.failure()?.errorText}`);
        });
        for (const file of pages) {
          await page.goto(pathToFileURL(path.join(site, file)).href);
          await page.locator('h1').first().waitFor();
          findings.push(...(await audit(page, file)));
          // The pack's icon is there, so no browser asks for a missing one.
          const icon = await page.locator('link[rel="icon"]').getAttribute('href');
          assert.ok(fs.existsSync(path.join(site, path.dirname(file), icon)), `${file}: icon ${icon}`);
        }
        // The species page's first picture is the largest paint: not lazy.
        await page.goto(pathToFileURL(path.join(site, pages[1])).href);
        assert.notEqual(await page.locator('img[src$="raff.jpg"]').first().getAttribute('loading'), 'lazy');
        assert.deepEqual(findings, []);
        assert.deepEqual(asked, []);
        assert.deepEqual(browser.errors, []);
      } finally {
        await browser.close();
      }
    },
  );
}
