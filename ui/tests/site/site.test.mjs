// The species-page site as a reader sees it: the sample project exported by
// the real program with each built-in template, every local link checked,
// and the index, a species page, the glossary and the search opened in
// Debian's chromium from the files on disk. Screenshots go to the test
// artefacts to be looked at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { openBrowser, screenshot } from '../browser/support/harness.mjs';
import { checkSite } from '../../../tools/site_check/site_links.mjs';
import { exportSample, tanakora } from './support/sample_site.mjs';

for (const template of ['modern', 'rimbara', 'editorial']) {
  test(
    `site (${template}): no dead local link, and index, species page and glossary open`,
    { skip: !tanakora && 'needs TK_TANAKORA' },
    async (t) => {
      const { site, result } = exportSample(t, template);
      assert.ok(result.count > 0);
      assert.equal(result.path, path.join(site, 'index.html'));

      const links = checkSite(site);
      assert.deepEqual(links.dead, [], 'no dead local link');
      assert.equal(result.media, 1);
      assert.ok(fs.existsSync(path.join(site, 'media', 'raff.jpg')));
      assert.equal(links.pages, result.count + 2, 'every sheet, the index and the glossary are reached');

      const browser = await openBrowser(pathToFileURL(path.join(site, 'index.html')).href);
      try {
        const { page } = browser;
        await page.locator('a[href^="spesies/"]').first().waitFor();
        assert.match(await page.locator('body').getAttribute('class'), new RegExp(`tpl-${template}|\\b(rb|ed)\\b`));
        await screenshot(page, `site-${template}-index`);

        // Rafflesia arnoldii's card shows its photograph.
        const thumb = page.locator('a[href="spesies/rafflesia_arnoldii.html"] img').first();
        await thumb.scrollIntoViewIfNeeded();
        assert.ok(
          (await thumb.evaluate((img) => img.decode().then(() => img.naturalWidth))) > 0,
          'the thumbnail loads',
        );
        await page.evaluate(() => window.scrollTo(0, 0));

        const first = page.locator('a[href="spesies/rafflesia_arnoldii.html"]').first();
        const href = await first.getAttribute('href');
        await first.click();
        await page.waitForURL((u) => u.href.endsWith(href));
        const title = await page.locator('h1').first().innerText();
        assert.ok(title.trim().length > 0);
        assert.ok((await page.locator('h1 i').count()) > 0, 'the scientific name is in italics');
        const photo = page.locator('img[src="../media/raff.jpg"]').first();
        assert.ok(
          (await photo.evaluate((img) => img.decode().then(() => img.naturalWidth))) > 0,
          'the photograph loads',
        );
        await screenshot(page, `site-${template}-spesies`);

        await page.goto(pathToFileURL(path.join(site, 'glosarium.html')).href);
        await page.locator('dt[id^="g"]').first().waitFor();
        await screenshot(page, `site-${template}-glosarium`);
        assert.deepEqual(browser.errors, []);
      } finally {
        await browser.close();
      }
    },
  );
}

test(
  'site search finds a species by a word of its name and opens it',
  { skip: !tanakora && 'needs TK_TANAKORA' },
  async (t) => {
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
  },
);

for (const template of ['modern', 'rimbara']) {
  test(
    `single page (${template}): one file that needs no other`,
    { skip: !tanakora && 'needs TK_TANAKORA' },
    async (t) => {
      const { site: file, result } = exportSample(t, template, ['--takson', '{taxon}']);
      assert.equal(result.count, 1);
      const html = fs.readFileSync(file, 'utf8');
      assert.ok(!html.includes('"media/'), 'the photograph is embedded');
      assert.ok(!html.includes('url(fonts/'), 'the fonts are embedded');
      const browser = await openBrowser('about:blank');
      try {
        const { page } = browser;
        const fetched = [];
        page.on('request', (r) => {
          if (!r.url().startsWith('data:')) fetched.push(r.url());
        });
        await page.goto(pathToFileURL(file).href);
        await page.locator('h1 i').first().waitFor();
        assert.match(await page.locator('h1').first().innerText(), /Rafflesia arnoldii/);
        const shown = await page
          .locator('img')
          .first()
          .evaluate((img) => img.decode().then(() => img.naturalWidth));
        assert.ok(shown > 0, 'the embedded photograph is shown');
        assert.deepEqual(fetched, [pathToFileURL(file).href], 'nothing but the page itself is loaded');
        await screenshot(page, `single-${template}`);
        assert.deepEqual(browser.errors, []);
      } finally {
        await browser.close();
      }
    },
  );
}
