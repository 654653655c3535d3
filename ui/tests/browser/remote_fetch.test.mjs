// The online download panel against the real core, with GBIF and
// iNaturalist faked on 127.0.0.1: photos and occurrences for a selection of
// taxa from the selection page, its settings kept for the occurrences tab,
// and a failing service listed under the notice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import path from 'node:path';
import { withApp, screenshot } from './support/harness.mjs';

// GBIF matches every name (keys from 8000 up, in order of asking) and has two
// occurrences per key; iNaturalist and Commons know nothing. `failing`
// makes the occurrence search a server error.
async function startFakeServices() {
  const fake = { requests: [], failing: false, base: '', keys: new Map() };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    const q = Object.fromEntries(url.searchParams);
    fake.requests.push({ path: url.pathname, query: q, all: url.searchParams });
    const send = (status, body) => {
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(body));
    };
    if (url.pathname === '/api.gbif.org/v1/species/match') {
      const name = q.name ?? '';
      if (!fake.keys.has(name)) fake.keys.set(name, 8000 + fake.keys.size);
      return send(200, { usageKey: fake.keys.get(name), matchType: 'EXACT', rank: 'SPECIES', status: 'ACCEPTED', canonicalName: name });
    }
    const usage = /^\/api\.gbif\.org\/v1\/species\/(\d+)$/.exec(url.pathname);
    if (usage) return send(200, { key: Number(usage[1]), rank: 'SPECIES', canonicalName: 'x' });
    if (url.pathname === '/api.gbif.org/v1/occurrence/search') {
      if (q.mediaType) return send(200, { results: [] });
      if (fake.failing) return send(503, { error: 'unavailable' });
      const k = Number(q.taxonKey);
      return send(200, {
        endOfRecords: true,
        results: [
          { key: k * 10 + 1, decimalLatitude: -6.6, decimalLongitude: 106.8, basisOfRecord: 'PRESERVED_SPECIMEN', locality: 'Bogor', countryCode: 'ID' },
          { key: k * 10 + 2, decimalLatitude: -7.1, decimalLongitude: 110.4, basisOfRecord: 'HUMAN_OBSERVATION', locality: 'Semarang', countryCode: 'ID' },
        ],
      });
    }
    if (url.pathname === '/api.inaturalist.org/v1/taxa') return send(200, { results: [] });
    if (url.pathname === '/commons.wikimedia.org/w/api.php') return send(200, { batchcomplete: '' });
    send(404, { error: 'not found' });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  fake.base = `http://127.0.0.1:${server.address().port}`;
  fake.stop = () => new Promise((r) => server.close(r));
  return fake;
}

test('download panel: a selection run, then the occurrences tab with the kept settings', async (t) => {
  const web = await startFakeServices();
  t.after(() => web.stop());
  await withApp(t, { dialogPath: (home) => path.join(home, 'Daring.tanakora'), coreOnly: true, env: { TK_SERVICES_BASE: web.base } }, async ({ server, page }) => {
    await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
    await page.getByTestId('home').waitFor();
    await page.locator('[data-view="taxa"]').click();
    await page.getByTestId('ws-row').first().waitFor();
    await page.getByRole('button', { name: 'Filter & urutan' }).click();
    await page.getByTestId('ws-filters').getByLabel('Peringkat').selectOption('species');
    const names = ['Varanus komodoensis', 'Pongo abelii'];
    const row = (n) => page.getByTestId('ws-row').filter({ hasText: n }).first();
    await row(names[0]).click();
    await row(names[1]).click({ modifiers: ['Control'] });
    const ids = await Promise.all(names.map(async (n) => Number(await row(n).getAttribute('data-id'))));
    const before = await Promise.all(ids.map(async (id) => (await server.ipc('taxon_get', { id })).occurrences.length));

    const card = page.getByTestId('remote-fetch-card');
    await card.getByText('Unduh foto & okurensi daring').waitFor();
    const panel = card.getByTestId('remote-fetch');
    // iNaturalist off, a lower-case country, non-commercial licences off.
    await panel.getByLabel('iNaturalist').nth(1).uncheck();
    await panel.getByLabel('Negara').fill('i1');
    assert.equal(await panel.getByRole('button', { name: 'Unduh' }).isDisabled(), true, 'a bad country blocks the run');
    await panel.getByText('Kode negara harus dua huruf, misalnya ID.').waitFor();
    await panel.getByLabel('Negara').fill('id');
    await panel.getByLabel(/non-komersial/).uncheck();
    await panel.getByRole('button', { name: 'Unduh' }).click();
    const notice = panel.getByTestId('remote-fetch-notice');
    await notice.getByText('0 foto baru · 4 okurensi baru diunduh').waitFor({ timeout: 30000 });
    await screenshot(page, 'remote-fetch-selection');

    const searches = web.requests.filter((r) => r.path === '/api.gbif.org/v1/occurrence/search' && !r.query.mediaType);
    assert.equal(searches.length, 2);
    for (const s of searches) {
      assert.equal(s.query.country, 'ID');
      assert.deepEqual(s.all.getAll('license'), ['CC0_1_0', 'CC_BY_4_0']);
    }
    assert.ok(!web.requests.some((r) => r.path === '/api.inaturalist.org/v1/observations'), 'iNaturalist occurrences were off');
    for (const [i, id] of ids.entries()) {
      const d = await server.ipc('taxon_get', { id });
      assert.equal(d.occurrences.length, before[i] + 2);
      assert.ok(d.occurrences.some((o) => o.source.startsWith('GBIF:') && o.basisOfRecord === 'PreservedSpecimen'));
    }
    const saved = JSON.parse(await page.evaluate(() => localStorage.getItem('tk.remote.fetch')));
    assert.deepEqual([saved.occSources, saved.country, saved.allowNc], [['gbif'], 'id', false]);

    // The occurrences tab of another taxon: occurrences only, from the kept
    // settings; the failing service is listed under the notice.
    web.failing = true;
    const other = (await server.ipc('taxon_lookup', { text: 'Rafflesia arnoldii' }))[0].id;
    await page.evaluate((id) => window.__tkFrame.showEntityTab('okurensi', id), other);
    const tab = page.getByTestId('occurrences-tab');
    await tab.getByRole('button', { name: 'Unduh dari GBIF / iNaturalist' }).click();
    const tabPanel = tab.getByTestId('remote-fetch');
    await tabPanel.waitFor();
    assert.equal(await tabPanel.getByText('Foto', { exact: true }).count(), 0);
    assert.equal(await tabPanel.getByLabel('Negara').inputValue(), 'id');
    assert.equal(await tabPanel.getByLabel('iNaturalist').isChecked(), false);
    await tabPanel.getByRole('button', { name: 'Unduh okurensi' }).click();
    await tabPanel.getByTestId('remote-fetch-notice').getByText('0 okurensi baru diunduh').waitFor({ timeout: 30000 });
    await tabPanel.getByText('1 catatan/kegagalan').click();
    await tabPanel.getByText(/^Rafflesia arnoldii \(okurensi gbif\): /).waitFor();
    await screenshot(page, 'remote-fetch-occurrences-tab');
  });
});
