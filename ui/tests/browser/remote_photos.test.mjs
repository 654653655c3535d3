// The online photo dialog against the real core, with iNaturalist and
// Wikimedia Commons answered by a stand-in on 127.0.0.1 (the recorded
// answers point their pictures at the stand-in too, since the page loads
// the thumbnails itself): the search with the remembered source and
// licence box, the empty result, choosing and downloading with one photo
// that fails, and the credited media on the taxon afterwards.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { withApp, screenshot, stillPicture, toastShown, pickTaxon } from './support/harness.mjs';

function jpeg(colour) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tk-remote-'));
  const file = stillPicture(path.join(dir, 'p.jpg'), `color=c=${colour}:s=48x32`);
  const bytes = fs.readFileSync(file);
  fs.rmSync(dir, { recursive: true, force: true });
  return bytes;
}

async function startFakePhotos() {
  const pictures = { 1: jpeg('red'), 2: jpeg('green') };
  const fake = { requests: [], base: '' };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    fake.requests.push({ path: url.pathname, query: Object.fromEntries(url.searchParams) });
    const json = (body) => {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(body));
    };
    if (url.pathname === '/api.inaturalist.org/v1/taxa')
      return json({ results: [{ id: 777, name: 'Rafflesia arnoldii' }] });
    if (url.pathname === '/api.inaturalist.org/v1/observations') {
      const nc = (url.searchParams.get('photo_license') ?? '').includes('cc-by-nc');
      const photo = (id, license) => ({ id, license_code: license, url: `${fake.base}/photos/${id}/square.jpg` });
      const photos = [photo(1, 'cc-by'), photo(2, 'cc0'), photo(3, 'cc-by-sa')];
      if (nc) photos.push(photo(4, 'cc-by-nc'));
      return json({
        results: [
          {
            id: 90,
            place_guess: 'Bengkulu',
            observed_on: '2024-03-01',
            user: { name: 'Rina Ayu', login: 'rina' },
            photos,
          },
        ],
      });
    }
    if (url.pathname === '/commons.wikimedia.org/w/api.php') return json({ batchcomplete: '' });
    if (url.pathname.startsWith('/id.wikipedia.org/api/rest_v1/page/summary/'))
      return json({ type: 'disambiguation', extract: 'Bisa berarti' });
    if (url.pathname === '/en.wikipedia.org/api/rest_v1/page/summary/Rafflesia_arnoldii') {
      return json({
        title: 'Rafflesia arnoldii',
        extract: 'Rafflesia arnoldii is a species of flowering plant.',
        extract_html:
          '<p><b>Rafflesia arnoldii</b> is a species of flowering plant.<script>window.__hit = 1</script></p>',
        content_urls: { desktop: { page: 'https://en.wikipedia.org/wiki/Rafflesia_arnoldii' } },
      });
    }
    if (url.pathname === '/api.gbif.org/v1/species/match') {
      return json({
        usageKey: 123,
        matchType: 'EXACT',
        rank: 'SPECIES',
        status: 'ACCEPTED',
        canonicalName: url.searchParams.get('name'),
      });
    }
    if (url.pathname === '/api.gbif.org/v1/species/123') return json({ key: 123, canonicalName: 'Rafflesia arnoldii' });
    if (url.pathname === '/api.gbif.org/v1/species/123/synonyms') return json({ results: [] });
    if (url.pathname === '/api.gbif.org/v1/species/123/vernacularNames') {
      return json({
        results: [
          // Already a vernacular name of the sample's taxon: not added again.
          { vernacularName: 'padma raksasa', language: 'ind' },
          { vernacularName: 'Bunga Rafflesia', language: 'ind', source: 'Catalogue of Life' },
          { vernacularName: 'Corpse lily', language: 'eng' },
          { vernacularName: 'Fleur cadavre', language: 'fra' },
        ],
      });
    }
    const m = /^\/photos\/(\d+)\/(medium|large)\.jpg$/.exec(url.pathname);
    if (m && pictures[m[1]]) {
      res.writeHead(200, { 'Content-Type': 'image/jpeg' });
      return res.end(pictures[m[1]]);
    }
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('tidak ada');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  fake.base = `http://127.0.0.1:${server.address().port}`;
  fake.stop = () => new Promise((r) => server.close(r));
  return fake;
}

async function openSample(page) {
  await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
  await page.getByTestId('home').waitFor({ timeout: 60000 });
}

test('online photos: search, licence box, empty result and download with credits', async (t) => {
  const fake = await startFakePhotos();
  t.after(() => fake.stop());
  const dialogPath = (home) => path.join(home, 'Foto.tanakora');
  await withApp(t, { dialogPath, coreOnly: true, env: { TK_SERVICES_BASE: fake.base } }, async ({ server, page }) => {
    await openSample(page);
    await page.locator('[data-view="taxa"]').click();
    const taxonId = await pickTaxon(page, 'Rafflesia arnoldii');
    await page.getByTestId('ws-bottom').getByRole('tab', { name: /Media/ }).click();
    const before = (await server.ipc('media_links', { taxonId })).length;

    const open = page.getByTestId('media-tab').getByRole('button', { name: 'Foto daring' });
    assert.equal(
      await open.getAttribute('title'),
      'Cari foto berlisensi terbuka di iNaturalist, GBIF, dan Wikimedia Commons',
    );
    await open.click();
    const dialog = page.getByTestId('remote-photos');
    await dialog.getByText('Foto daring berlisensi terbuka').waitFor();
    assert.equal(await dialog.locator('[data-source="inat"]').getAttribute('aria-pressed'), 'true');
    assert.equal(await dialog.getByTestId('remote-query').inputValue(), 'Rafflesia arnoldii');
    assert.equal(await dialog.getByTestId('remote-nc').isChecked(), true);

    // With non-commercial licences: four candidates, the NC one marked.
    const cards = dialog.getByTestId('remote-photo');
    await cards.nth(3).waitFor();
    assert.equal(await cards.count(), 4);
    const thumbs = await cards.locator('img').evaluateAll((imgs) => imgs.map((i) => i.getAttribute('src')));
    assert.deepEqual(
      thumbs,
      [1, 2, 3, 4].map((n) => `${fake.base}/photos/${n}/medium.jpg`),
    );
    assert.equal(await cards.nth(3).locator('.lic.nc').textContent(), 'CC BY-NC 4.0');
    assert.equal(await cards.nth(0).locator('.lic.nc').count(), 0);
    await cards.nth(0).getByText('Rina Ayu').waitFor();
    assert.match(
      await cards.nth(0).getAttribute('title'),
      /^Rafflesia arnoldii — observasi iNaturalist #90, Bengkulu \(2024-03-01\)$/,
    );
    await dialog.getByText('iNaturalist: hanya research grade. Lisensi bawaan iNaturalist adalah CC BY-NC.').waitFor();
    await screenshot(page, 'remote-photos-inat');

    // Clearing the box searches again without them and remembers it.
    await dialog.getByTestId('remote-nc').uncheck();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="remote-photo"]').length === 3);
    assert.equal(await page.evaluate(() => localStorage.getItem('tk.remote.nc')), '0');
    const asked = fake.requests
      .filter((r) => r.path === '/api.inaturalist.org/v1/observations')
      .map((r) => r.query.photo_license);
    assert.deepEqual(asked, ['cc0,cc-by,cc-by-sa,cc-by-nc,cc-by-nc-sa', 'cc0,cc-by,cc-by-sa']);

    // Commons finds nothing: the empty text suggests the box.
    await dialog.locator('[data-source="commons"]').click();
    await dialog
      .getByTestId('remote-empty')
      .filter({ hasText: 'Tidak ada foto berlisensi terbuka (coba sertakan CC BY-NC).' })
      .waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('tk.remote.src')), 'commons');
    assert.equal(await dialog.getByText(/iNaturalist: hanya research grade/).count(), 0);

    // Back to iNaturalist, all three chosen; photo 3 has no picture.
    await dialog.locator('[data-source="inat"]').click();
    await cards.nth(2).waitFor();
    const download = dialog.getByTestId('remote-download');
    assert.equal(await download.isDisabled(), true);
    await dialog.getByRole('button', { name: 'Pilih semua (3)' }).click();
    await dialog.getByRole('button', { name: 'Batal pilih semua' }).waitFor();
    assert.equal(await cards.nth(1).getByText('✓').count(), 1);
    await cards.nth(1).click();
    assert.equal(await download.textContent(), 'Unduh & tautkan 2');
    await cards.nth(1).click();
    assert.equal(await download.textContent(), 'Unduh & tautkan 3');
    await download.click();
    await toastShown(page, '2 foto diunduh lengkap dengan atribusi & lisensi · 1 gagal');
    await dialog.waitFor({ state: 'detached' });

    const links = await server.ipc('media_links', { taxonId });
    assert.equal(links.length, before + 2);
    const media = (
      await server.ipc('media_list', {
        categoryId: null,
        text: 'observasi iNaturalist',
        filter: '',
        offset: 0,
        limit: 10,
      })
    ).items;
    assert.equal(media.length, 2);
    for (const m of media) {
      assert.equal(m.creator, 'Rina Ayu');
      assert.equal(m.rightsHolder, 'Rina Ayu');
      assert.match(m.sourceUrl, /^https:\/\/www\.inaturalist\.org\/photos\/[12]$/);
    }
    assert.deepEqual(media.map((m) => m.license).sort(), ['CC BY 4.0', 'CC0 1.0']);
    const categories = await server.ipc('media_categories');
    assert.ok(categories.some((c) => c.name === 'iNaturalist' && c.count === 2));
    await screenshot(page, 'remote-photos-saved');
  });
});

test('online texts: the Wikipedia card and the GBIF vernacular names', async (t) => {
  const fake = await startFakePhotos();
  t.after(() => fake.stop());
  const dialogPath = (home) => path.join(home, 'Teks.tanakora');
  await withApp(t, { dialogPath, coreOnly: true, env: { TK_SERVICES_BASE: fake.base } }, async ({ server, page }) => {
    await openSample(page);
    await page.locator('[data-view="taxa"]').click();
    const taxonId = await pickTaxon(page, 'Rafflesia arnoldii');

    await page.getByTestId('wiki-summary').first().click();
    const card = page.getByTestId('wiki-card');
    await card.getByText('Wikipedia (en) · Rafflesia arnoldii').waitFor();
    await card.getByText('Teks Wikipedia berlisensi CC BY-SA; atribusi ditambahkan otomatis.').waitFor();
    const topics = await server.ipc('topics_list');
    const chosen = Number(await card.getByLabel('Tambahkan ke topik').inputValue());
    const chosenTopic = topics.find((x) => x.id === chosen);
    assert.ok(chosenTopic && chosenTopic.fieldType === 'richtext', 'a rich-text topic is preselected');
    await screenshot(page, 'wiki-card');
    await card.getByRole('button', { name: 'Tambahkan' }).click();
    await toastShown(page, 'Ringkasan Wikipedia ditambahkan');
    await card.waitFor({ state: 'detached' });
    const detail = await server.ipc('taxon_get', { id: taxonId });
    const html = detail.contents.find((c) => c.topicId === chosen).html;
    assert.match(html, /<b>Rafflesia arnoldii<\/b> is a species of flowering plant\./);
    assert.match(
      html,
      /Sumber: <a href="https:\/\/en\.wikipedia\.org\/wiki\/Rafflesia_arnoldii"[^>]*>Wikipedia \(en\)<\/a>, CC BY-SA 4\.0/,
    );
    assert.doesNotMatch(html, /script/);
    assert.equal(await page.evaluate(() => window.__hit), undefined);

    await page
      .getByTestId('ws-bottom')
      .getByRole('tab', { name: /Nama Lain/ })
      .click();
    const names = page.getByTestId('vernacular-gbif');
    await names.click();
    await toastShown(page, '2 nama umum ditambahkan dari GBIF');
    await page.getByText('Bunga Rafflesia', { exact: true }).first().waitFor();
    await names.click();
    await toastShown(page, 'Tidak ada nama umum baru di GBIF');
    const after = await server.ipc('taxon_get', { id: taxonId });
    const fromGbif = after.altNames.filter((a) => a.source.startsWith('GBIF'));
    assert.deepEqual(
      fromGbif.map((a) => [a.name, a.language, a.source]),
      [
        ['Bunga Rafflesia', 'id', 'GBIF: Catalogue of Life'],
        ['Corpse lily', 'en', 'GBIF'],
      ],
    );
    await screenshot(page, 'vernacular-gbif');
  });
});
