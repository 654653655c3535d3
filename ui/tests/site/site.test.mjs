// The species-page site as a reader sees it: the sample project exported by
// the real program with each built-in template, every local link checked,
// and the index, a species page, the glossary and the search opened in
// Debian's chromium from the files on disk. Screenshots go to the test
// artefacts to be looked at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { openBrowser, screenshot } from '../browser/support/harness.mjs';
import { checkSite } from '../../../tools/site_check/site_links.mjs';

const tanakora = process.env.TK_TANAKORA;

function run(args) {
  return execFileSync(tanakora, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

function exportSample(t, template) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tk-site-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  run(['contoh', path.join(dir, 'Contoh')]);
  const project = path.join(dir, 'Contoh.tanakora');
  const site = path.join(dir, 'situs');
  const out = run(['ekspor', project, 'html', site, '--template', template]);
  const result = JSON.parse(out.slice(0, out.lastIndexOf('}') + 1));
  return { site, result };
}

for (const template of ['modern', 'rimbara', 'editorial']) {
  test(`site (${template}): no dead local link, and index, species page and glossary open`, { skip: !tanakora && 'needs TK_TANAKORA' }, async (t) => {
    const { site, result } = exportSample(t, template);
    assert.ok(result.count > 0);
    assert.equal(result.path, path.join(site, 'index.html'));

    const links = checkSite(site);
    assert.deepEqual(links.dead, [], 'no dead local link');
    assert.equal(links.pages, result.count + 2, 'every sheet, the index and the glossary are reached');

    const browser = await openBrowser(pathToFileURL(path.join(site, 'index.html')).href);
    try {
      const { page } = browser;
      await page.locator('a[href^="spesies/"]').first().waitFor();
      assert.match(await page.locator('body').getAttribute('class'), new RegExp(`tpl-${template}|\\b(rb|ed)\\b`));
      await screenshot(page, `site-${template}-index`);

      const first = page.locator('a[href^="spesies/"]').first();
      const href = await first.getAttribute('href');
      await first.click();
      await page.waitForURL((u) => u.href.endsWith(href));
      const title = await page.locator('h1').first().innerText();
      assert.ok(title.trim().length > 0);
      assert.ok(await page.locator('h1 i').count() > 0, 'the scientific name is in italics');
      await screenshot(page, `site-${template}-spesies`);

      await page.goto(pathToFileURL(path.join(site, 'glosarium.html')).href);
      await page.locator('dt[id^="g"]').first().waitFor();
      await screenshot(page, `site-${template}-glosarium`);
      assert.deepEqual(browser.errors, []);
    } finally {
      await browser.close();
    }
  });
}

test('site search finds a species by a word of its name and opens it', { skip: !tanakora && 'needs TK_TANAKORA' }, async (t) => {
  const { site } = exportSample(t, 'modern');
  const script = fs.readFileSync(path.join(site, 'assets', 'app.js'), 'utf8');
  if (!script.includes('results')) {
    t.skip('the site script has no search yet');
    return;
  }
  const browser = await openBrowser(pathToFileURL(path.join(site, 'index.html')).href);
  try {
    const { page } = browser;
    await page.locator('#q').fill('rafflesia');
    const results = page.locator('#results');
    await results.locator('a').first().waitFor();
    assert.ok(await results.isVisible());
    assert.match(await results.innerText(), /Rafflesia/);
    await screenshot(page, 'site-modern-cari');
    await page.locator('#q').press('Enter');
    await page.waitForURL(/spesies\/.+\.html$/);
    assert.match(await page.locator('h1').first().innerText(), /Rafflesia/);
    assert.deepEqual(browser.errors, []);
  } finally {
    await browser.close();
  }
});
