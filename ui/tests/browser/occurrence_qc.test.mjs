// The occurrence quality card of the reports view against the real core: a
// project whose records hold findings of several kinds, the chips and the
// table, the distances sent and remembered, marking a taxon marine and back,
// deleting a record with two findings, and opening a point on the map.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { withApp, screenshot, toastShown } from './support/harness.mjs';

const SIZES = [
  { width: 1360, height: 860, tag: 'wide' },
  { width: 720, height: 480, tag: 'small' },
];

// Three taxa: a land plant with records of every kind, a mangrove with one
// point out at sea, and a coral (marine by its class).
async function fixture(server) {
  const projectPath = path.join(server.home, 'Kualitas.tanakora');
  await server.ipc('project_create', { path: projectPath, title: 'Kualitas', sample: false, blankColumns: false });
  const taxon = (t) => server.ipc('taxon_create', { t: { rank: 'species', ...t }, hierarchy: false });
  const raf = await taxon({ scientificName: 'Rafflesia arnoldii', kingdom: 'Plantae', family: 'Rafflesiaceae' });
  const bru = await taxon({ scientificName: 'Bruguiera gymnorhiza', kingdom: 'Plantae', family: 'Rhizophoraceae' });
  const acr = await taxon({ scientificName: 'Acropora millepora', kingdom: 'Animalia', class: 'Anthozoa', family: 'Acroporidae' });
  const ids = {};
  const occ = async (key, taxonId, lat, lon, o = {}) => {
    ids[key] = await server.ipc('occurrence_save', {
      o: { id: 0, taxonId, basisOfRecord: 'HumanObservation', eventDate: '2021-03-04', locality: '', province: '', countryCode: 'ID', latitude: lat, longitude: lon, recordedBy: '', catalogNumber: '', remarks: '', source: '', ...o },
    });
  };
  await occ('bogor', raf, -6.5971, 106.806, { locality: 'Kebun Raya Bogor' });
  await occ('zero', raf, 0, 0, { countryCode: '' });
  await occ('whole', raf, -7, 110);
  await occ('dup1', raf, -6.9147, 107.6098, { locality: 'Bandung' });
  await occ('dup2', raf, -6.9147, 107.6098, { locality: 'Bandung' });
  await occ('country', raf, -6.6, 106.85, { countryCode: 'MY' });
  await occ('papua', raf, -2.5337, 140.7181, { locality: 'Jayapura, Papua, di tepi Teluk Yos Sudarso yang panjang namanya', countryCode: 'MY' });
  await occ('bengkulu', raf, -3.8, 102.26, { locality: 'Bengkulu' });
  await occ('sea', bru, -9.6, 115.2, { locality: 'Selatan Bali' });
  await occ('mangrove', bru, -8.7, 115.17, { locality: 'Tahura Ngurah Rai' });
  await occ('reef', acr, -9.2, 115.8, { locality: 'Selatan Nusa Penida', countryCode: '' });
  return { projectPath, raf, bru, acr, ids };
}

async function openCard(page, projectPath) {
  await page.evaluate(async (p) => {
    const f = window.__tkFrame;
    f.state.project = await f.invoke('project_open', { path: p });
    f.state.view = 'reports';
  }, projectPath);
  const card = page.getByTestId('occurrence-qc');
  await card.getByRole('heading', { name: 'Kualitas okurensi' }).waitFor();
  return card;
}

// The rows as "kind occurrence-id" pairs, in table order.
const rowKeys = (card) => card.getByTestId('qc-row').evaluateAll((rows) => rows.map((r) => `${r.dataset.kind} ${r.dataset.occurrence}`));

// A chip asks the core for the first page of its kind: waits for its rows.
async function chooseKind(page, card, kind) {
  await card.locator(`.qchip[data-kind="${kind}"]`).click();
  await page.waitForFunction((k) => {
    const rows = [...document.querySelectorAll('[data-testid="occurrence-qc"] [data-testid="qc-row"]')];
    return rows.length > 0 && rows.every((r) => r.dataset.kind === k);
  }, kind);
}

for (const size of SIZES) {
  test(`occurrence quality card: findings, marks, deletion and the map at ${size.tag}`, async (t) => {
    await withApp(t, { coreOnly: true, ...size }, async ({ server, page }) => {
      const f = await fixture(server);
      const sent = [];
      page.on('request', (r) => {
        if (r.url().endsWith('/ipc/occurrence_quality')) sent.push(JSON.parse(r.postData()));
      });
      const card = await openCard(page, f.projectPath);
      await card.getByText('Mencari koordinat yang mencurigakan: titik di laut untuk spesies darat,', { exact: false }).waitFor();
      const run = card.getByRole('button', { name: 'Periksa', exact: true });

      // An empty outlier field runs with 1500, a negative buffer with 0; the
      // fields are remembered as they stood.
      await card.getByLabel('Buffer pantai').fill('-5');
      await card.getByLabel('Pencilan').fill('');
      await run.click();
      await card.getByTestId('qc-summary').getByText('11 titik diperiksa').waitFor();
      assert.deepEqual(sent.at(-1), { opts: { bufferKm: 0, outlierKm: 1500 } });
      assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('tk.occqc'))), { bufferKm: -5, outlierKm: null });
      await card.getByLabel('Buffer pantai').fill('10');
      await card.getByLabel('Pencilan').fill('1500');
      const again = card.getByRole('button', { name: 'Periksa ulang' });
      await again.click();
      await page.waitForFunction(() => JSON.parse(localStorage.getItem('tk.occqc')).bufferKm === 10);
      await page.waitForFunction(() => !document.querySelector('[data-testid="occurrence-qc"] .qhead .btn').disabled);
      assert.deepEqual(sent.at(-1), { opts: { bufferKm: 10, outlierKm: 1500 } });

      // Every kind of the fixture, errors first, then by name and record.
      const keys = await rowKeys(card);
      const kinds = new Set(keys.map((k) => k.split(' ')[0]));
      for (const k of ['laut', 'negara', 'pencilan', 'nol', 'duplikat', 'bulat']) assert.ok(kinds.has(k), `${k} in ${keys.join(', ')}`);
      const severities = await card.getByTestId('qc-row').locator('.sev').allInnerTexts();
      const rank = { Salah: 0, Periksa: 1, Info: 2 };
      assert.deepEqual([...severities].sort((a, b) => rank[a] - rank[b]), severities, 'sorted by severity');
      assert.ok(keys.includes(`laut ${f.ids.sea}`) && keys.includes(`nol ${f.ids.zero}`) && keys.includes(`negara ${f.ids.country}`));
      assert.ok(!keys.some((k) => k.endsWith(` ${f.ids.reef}`)), 'the coral at sea is no finding');
      assert.ok(!keys.some((k) => k.endsWith(` ${f.ids.bogor}`)), 'a good record is no finding');
      const chips = await card.locator('.qchip').allInnerTexts();
      assert.equal(chips[0], `Semua ${keys.length}`);
      const order = ['Di laut (spesies darat)', 'Kode negara tidak cocok', 'Jauh dari sebaran lain', 'Koordinat 0, 0', 'Di luar rentang', 'Duplikat', 'Presisi rendah'];
      const labels = chips.slice(1).map((c) => c.replace(/ \d+$/, ''));
      assert.deepEqual(labels, order.filter((l) => labels.includes(l)), 'chips in the order of the kinds');

      // One row read whole: badge, name, locality cut with its tooltip, detail, coordinates, country.
      const sea = card.locator(`[data-testid="qc-row"][data-kind="laut"][data-occurrence="${f.ids.sea}"]`);
      // More than 50 km off the coast: an error, not a question.
      assert.equal(await sea.locator('.sev').innerText(), 'Salah');
      assert.match(await sea.locator('td').nth(3).innerText(), /^Di laut, ±\d+ km dari daratan terdekat.* — tidak wajar untuk spesies darat$/);
      assert.equal(await sea.locator('.taxon i').innerText(), 'Bruguiera gymnorhiza');
      assert.equal(await sea.locator('.loc').getAttribute('title'), 'Selatan Bali');
      assert.equal(await sea.locator('.coord').innerText(), '-9.6000, 115.2000');
      assert.equal(await card.locator(`[data-testid="qc-row"][data-kind="nol"] td`).nth(5).innerText(), '—');
      await card.locator('.marine .link-btn').getByText('1 entitas dianggap spesies laut ▾').waitFor();
      await card.locator('.qchips').scrollIntoViewIfNeeded();
      await screenshot(page, `occurrence-qc-${size.tag}`);

      // The coral is marine by its class; saying it is not brings it back to the checks.
      await card.locator('.marine .link-btn').click();
      const marine = card.getByTestId('qc-marine');
      await marine.getByText('kelas Anthozoa').waitFor();
      const notMarine = marine.getByRole('button', { name: 'Bukan spesies laut' });
      assert.equal(await notMarine.getAttribute('title'), 'Entitas ini bukan spesies laut — tetap periksa titik di laut');
      await notMarine.click();
      await card.getByText('1 entitas ditandai manual sebagai bukan spesies laut.', { exact: false }).waitFor();
      await card.locator(`[data-testid="qc-row"][data-occurrence="${f.ids.reef}"]`).first().waitFor();
      await card.getByRole('button', { name: 'Kembalikan ke otomatis' }).click();
      await card.locator(`[data-testid="qc-row"][data-occurrence="${f.ids.reef}"]`).waitFor({ state: 'detached' });
      assert.equal(await card.getByText('ditandai manual sebagai bukan spesies laut', { exact: false }).count(), 0);

      // Filter on the sea, then say the mangrove lives there: its rows go, the
      // filter falls back to all, and the mangrove is listed as marked.
      await chooseKind(page, card, 'laut');
      assert.deepEqual(await rowKeys(card), keys.filter((k) => k.startsWith('laut ')));
      const mark = sea.getByRole('button', { name: 'Spesies laut' });
      assert.equal(await mark.getAttribute('title'), 'Tandai entitas ini sebagai spesies laut: titik di laut tidak lagi ditandai');
      await mark.click();
      await sea.waitFor({ state: 'detached' });
      assert.equal(await card.locator('.qchip[data-kind="laut"]').count(), 0);
      assert.equal(await card.locator('.qchip.on').innerText(), `Semua ${(await rowKeys(card)).length}`);
      await card.locator('.marine .link-btn').getByText('2 entitas dianggap spesies laut', { exact: false }).waitFor();
      if (!(await card.getByTestId('qc-marine').isVisible())) await card.locator('.marine .link-btn').click();
      const bruEntry = card.getByTestId('qc-marine').locator('li').filter({ hasText: 'Bruguiera gymnorhiza' });
      await bruEntry.getByText('ditandai manual').waitFor();
      await bruEntry.getByRole('button', { name: 'Batalkan' }).click();
      await card.locator(`[data-testid="qc-row"][data-kind="laut"][data-occurrence="${f.ids.sea}"]`).waitFor();

      // The Papua record has two findings: ticking one row selects the record.
      const papua = card.locator(`[data-testid="qc-row"][data-occurrence="${f.ids.papua}"]`);
      assert.ok((await papua.count()) >= 2, 'the Papua record has two findings');
      await papua.first().getByLabel('Pilih catatan').check();
      for (const box of await papua.getByLabel('Pilih catatan').all()) assert.equal(await box.isChecked(), true);
      await card.getByRole('button', { name: 'Hapus 1 catatan' }).click();
      const confirm = page.getByTestId('confirm-dialog');
      await confirm.getByText('Hapus 1 catatan okurensi?').waitFor();
      await confirm.getByText('Catatan dihapus dari entitasnya masing-masing. Tindakan ini tidak bisa diurungkan.').waitFor();
      await confirm.getByRole('button', { name: 'Hapus' }).click();
      await toastShown(page, '1 catatan okurensi dihapus (tercatat di log perubahan)', { kind: 'ok' });
      await papua.first().waitFor({ state: 'detached' });
      await card.getByTestId('qc-summary').getByText('10 titik diperiksa').waitFor();
      const detail = await server.ipc('taxon_get', { id: f.raf });
      assert.ok(!detail.occurrences.some((o) => o.id === f.ids.papua));

      // The header box selects exactly the rows shown, and again clears them.
      await chooseKind(page, card, 'duplikat');
      const all = card.getByLabel('Pilih semua yang tampil');
      const dupIds = new Set((await rowKeys(card)).map((k) => k.split(' ')[1]));
      assert.deepEqual([...dupIds], [String(f.ids.dup2)], 'the later of two equal records is the duplicate');
      await all.check();
      await card.getByRole('button', { name: 'Hapus 1 catatan' }).waitFor();
      await all.uncheck();
      assert.equal(await card.getByRole('button', { name: /^Hapus \d+ catatan$/ }).count(), 0);

      // The map button hands the record to the map and goes there; the name to the entity view.
      await card.locator('.qchip').first().click();
      const zero = card.locator(`[data-testid="qc-row"][data-kind="nol"]`);
      await zero.getByRole('button', { name: 'Lihat titik ini di peta interaktif' }).click();
      // The web-services view takes the request and opens its map tab on it.
      await page.getByTestId('occurrence-map').waitFor();
      assert.equal(await page.evaluate(() => window.__tkFrame.state.view), 'services');
      await page.evaluate(() => (window.__tkFrame.state.view = 'reports'));
      await card.getByRole('button', { name: 'Periksa' }).click();
      await card.locator('[data-testid="qc-row"] .taxon .link-btn').first().click();
      await page.waitForFunction(() => window.__tkFrame.state.view === 'taxa');
      assert.ok([f.raf, f.bru].includes(await page.evaluate(() => window.__tkFrame.state.selectedTaxon)));
    });
  });
}

test('occurrence quality card: no findings, and a failing check keeps the card usable', async (t) => {
  await withApp(t, { coreOnly: true }, async ({ server, page }) => {
    const projectPath = path.join(server.home, 'Bersih.tanakora');
    await server.ipc('project_create', { path: projectPath, title: 'Bersih', sample: false, blankColumns: false });
    const id = await server.ipc('taxon_create', { t: { scientificName: 'Rafflesia arnoldii', rank: 'species', kingdom: 'Plantae' }, hierarchy: false });
    await server.ipc('occurrence_save', { o: { id: 0, taxonId: id, basisOfRecord: 'HumanObservation', eventDate: '', locality: 'Bogor', province: '', countryCode: 'ID', latitude: -6.5971, longitude: 106.806, recordedBy: '', catalogNumber: '', remarks: '', source: '' } });
    await page.evaluate(() => localStorage.setItem('tk.occqc', '{tidak terbaca'));
    await page.reload();
    const card = await openCard(page, projectPath);
    assert.equal(await card.getByLabel('Buffer pantai').inputValue(), '10');
    assert.equal(await card.getByLabel('Pencilan').inputValue(), '1500');
    await card.getByRole('button', { name: 'Periksa', exact: true }).click();
    await card.getByTestId('qc-summary').getByText('Tidak ada masalah').waitFor();
    assert.equal(await card.locator('.qchip').count(), 0);
    assert.equal(await card.getByTestId('qc-table').count(), 0);

    // With the project closed in the core the check fails; the report stays.
    await server.ipc('project_close');
    await card.getByRole('button', { name: 'Periksa ulang' }).click();
    await toastShown(page, '', { kind: 'error' });
    await card.getByTestId('qc-summary').getByText('1 titik diperiksa').waitFor();
    assert.equal(await card.getByRole('button', { name: 'Periksa ulang' }).isDisabled(), false);
  });
});

test('occurrence quality card: findings beyond one page are read page by page', async (t) => {
  await withApp(t, { coreOnly: true }, async ({ server, page }) => {
    const projectPath = path.join(server.home, 'Banyak.tanakora');
    await server.ipc('project_create', { path: projectPath, title: 'Banyak', sample: false, blankColumns: false });
    // A coral (marine by its class) at 230 distinct whole-degree points: one
    // "Presisi rendah" finding each, and nothing else.
    const id = await server.ipc('taxon_create', { t: { scientificName: 'Acropora millepora', rank: 'species', kingdom: 'Animalia', class: 'Anthozoa' }, hierarchy: false });
    const ids = [];
    for (let i = 0; i < 230; i++) {
      ids.push(await server.ipc('occurrence_save', {
        o: { id: 0, taxonId: id, basisOfRecord: 'HumanObservation', eventDate: '', locality: '', province: '', countryCode: '', latitude: -10 + (i % 20), longitude: 100 + Math.floor(i / 20), recordedBy: '', catalogNumber: '', remarks: '', source: '' },
      }));
    }
    const pages = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/ipc/occurrence_qc_page')) pages.push(JSON.parse(r.postData()));
    });
    const card = await openCard(page, projectPath);
    await card.getByRole('button', { name: 'Periksa', exact: true }).click();
    const pager = card.getByTestId('qc-pager');
    await pager.getByText('1–200 dari 230').waitFor();
    assert.equal(await card.getByTestId('qc-row').count(), 200);
    assert.equal(await card.locator('.qchip').first().innerText(), 'Semua 230');
    assert.equal(await pager.getByRole('button', { name: '‹ Sebelumnya' }).isDisabled(), true);
    assert.deepEqual(pages.at(-1), { check: pages.at(-1).check, kind: '', offset: 0, limit: 200 });

    await pager.getByRole('button', { name: 'Berikutnya ›' }).click();
    await pager.getByText('201–230 dari 230').waitFor();
    assert.equal(await card.getByTestId('qc-row').count(), 30);
    assert.equal(await pager.getByRole('button', { name: 'Berikutnya ›' }).isDisabled(), true);
    const second = await rowKeys(card);
    assert.equal(new Set([...second].map((k) => k.split(' ')[1])).size, 30);

    // A record ticked on one page stays selected on another.
    await card.getByTestId('qc-row').first().getByLabel('Pilih catatan').check();
    await pager.getByRole('button', { name: '‹ Sebelumnya' }).click();
    await pager.getByText('1–200 dari 230').waitFor();
    await card.getByRole('button', { name: 'Hapus 1 catatan' }).waitFor();
    const first = await rowKeys(card);
    assert.ok(!first.some((k) => second.includes(k)), 'the pages do not overlap');

    // A run again stays on the page it was on.
    await pager.getByRole('button', { name: 'Berikutnya ›' }).click();
    await pager.getByText('201–230 dari 230').waitFor();
    await card.getByRole('button', { name: 'Periksa ulang' }).click();
    await page.waitForFunction(() => !document.querySelector('[data-testid="occurrence-qc"] .qhead .btn').disabled);
    await pager.getByText('201–230 dari 230').waitFor();
    assert.equal(pages.at(-1).offset, 200);
  });
});
