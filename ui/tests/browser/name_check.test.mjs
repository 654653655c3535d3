// "Layanan Web" → "Cek nama ilmiah" against a stand-in GBIF on this machine:
// three taxa of the sample are checked, the results reviewed, the one that
// needs an update applied, and the workspace shows the new authorship.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import path from 'node:path';
import { withApp, screenshot, toastShown } from './support/harness.mjs';

// Answers the GBIF species API by name: Tectona grandis as it stands,
// Santalum album with another authorship and a synonym, Durio unknown.
const SPECIES = {
  'Tectona grandis': { key: 101, authorship: 'L.f.', family: 'Lamiaceae', order: 'Lamiales', synonyms: [] },
  'Santalum album': { key: 102, authorship: 'Linnaeus', family: 'Santalaceae', order: 'Santalales', synonyms: [{ canonicalName: 'Santalum myrtifolium', authorship: 'L.' }] },
};

async function startFakeGbif() {
  const seen = [];
  const server = http.createServer((req, res) => {
    seen.push(req.url);
    const url = new URL(req.url, 'http://x');
    const send = (status, body) => {
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(body));
    };
    if (url.pathname === '/api.gbif.org/v1/species/match') {
      const name = (url.searchParams.get('name') ?? '').split(' ').slice(0, 2).join(' ');
      const s = SPECIES[name];
      if (!s) return send(200, { matchType: 'NONE', confidence: 100 });
      return send(200, { usageKey: s.key, canonicalName: name, rank: 'SPECIES', status: 'ACCEPTED', matchType: 'EXACT', kingdom: 'Plantae' });
    }
    const m = /^\/api\.gbif\.org\/v1\/species\/(\d+)(\/synonyms)?$/.exec(url.pathname);
    const entry = m && Object.entries(SPECIES).find(([, s]) => String(s.key) === m[1]);
    if (!entry) return send(404, {});
    const [name, s] = entry;
    if (m[2]) return send(200, { offset: 0, limit: 100, endOfRecords: true, results: s.synonyms });
    return send(200, {
      key: s.key, canonicalName: name, authorship: s.authorship, rank: 'SPECIES', kingdom: 'Plantae', phylum: 'Tracheophyta',
      class: 'Magnoliopsida', order: s.order, family: s.family, genus: name.split(' ')[0],
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { base: `http://127.0.0.1:${server.address().port}`, seen, close: () => new Promise((r) => server.close(r)) };
}

test('name check: three taxa checked, reviewed and applied', async (t) => {
  const gbif = await startFakeGbif();
  t.after(() => gbif.close());
  const opts = { dialogPath: (home) => path.join(home, 'CekNama.tanakora'), env: { TK_SERVICES_BASE: gbif.base }, coreOnly: true };
  await withApp(t, opts, async ({ server, page }) => {
    await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
    await page.getByTestId('home').waitFor();
    const ids = [];
    for (const text of ['Tectona grandis', 'Santalum album', 'Durio zibethinus']) {
      const found = await server.ipc('taxon_lookup', { text });
      ids.push(found.find((f) => f.name === text).id);
    }

    await page.locator('[data-view="services"]').click();
    const view = page.getByTestId('services-view');
    await view.getByRole('button', { name: 'Mulai cek nama' }).waitFor();
    await view.locator('select[name="source"]').selectOption('gbif');
    // Another screen asks for these three.
    await page.evaluate((list) => window.__tkFrame.handOver('check-ids', list), ids);
    const table = view.getByTestId('name-check-table');
    await table.waitFor();
    assert.equal(await table.locator('tbody tr').count(), 3);
    const row = (name) => table.locator(`tr[data-row="${name}"]`);
    assert.equal(await row('Tectona grandis').locator('.badge').textContent(), 'Benar');
    assert.equal(await row('Santalum album').locator('.badge').textContent(), 'Perlu pembaruan');
    assert.equal(await row('Durio zibethinus').locator('.badge').textContent(), 'Tidak ditemukan');
    assert.match(await row('Santalum album').locator('td').nth(5).textContent(), /1 sinonim$/);
    // Only the suggested update is chosen; a project taxon not found cannot be.
    assert.equal(await row('Santalum album').getByRole('checkbox').isChecked(), true);
    assert.equal(await row('Tectona grandis').getByRole('checkbox').isChecked(), false);
    assert.equal(await row('Durio zibethinus').getByRole('checkbox').isDisabled(), true);
    assert.ok(gbif.seen.some((u) => u.startsWith('/api.gbif.org/v1/species/match?name=Santalum%20album')), gbif.seen.join('\n'));

    // The verdict filters.
    await view.getByRole('button', { name: 'Tidak ditemukan (1)' }).click();
    assert.equal(await table.locator('tbody tr').count(), 1);
    await view.getByRole('button', { name: 'Semua (3)' }).click();
    assert.equal(await table.locator('tbody tr').count(), 3);
    await screenshot(page, 'name-check-results');

    await view.getByTestId('apply-bar').getByText('1 dipilih').waitFor();
    await view.getByRole('button', { name: 'Terapkan ke database' }).click();
    await toastShown(page, '1 entitas diperbarui');
    await row('Santalum album').getByText('Sudah diterapkan').waitFor();
    assert.equal(await row('Santalum album').locator('.badge').textContent(), 'Benar');

    // The workspace shows the applied authorship and the new synonym.
    await row('Santalum album').getByRole('button', { name: 'Santalum album' }).click();
    await page.getByTestId('taxon-title').filter({ hasText: 'Santalum album' }).waitFor();
    await page.getByTestId('taxon-title').filter({ hasText: 'Linnaeus' }).waitFor();
    const detail = await server.ipc('taxon_get', { id: ids[1] });
    assert.equal(detail.taxon.authorship, 'Linnaeus');
    assert.equal(detail.taxon.nameCheckStatus, 'valid');
    assert.ok(detail.altNames.some((a) => a.name === 'Santalum myrtifolium' && a.nameType === 'synonym'));
    const tectona = await server.ipc('taxon_get', { id: ids[0] });
    assert.equal(tectona.taxon.authorship, 'L.f.');
    assert.equal(tectona.taxon.nameCheckStatus, 'valid');
  });
});
