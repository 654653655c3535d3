// The occurrence map tab against the real core, its tiles answered by a
// local stand-in of the tile services: the dots and the info line of the
// chosen taxa, the basis filter, the popup of a clicked dot, the empty state,
// the offline base layer, and the distribution-map dialog of a taxon.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import zlib from 'node:zlib';
import { withApp, screenshot, toastShown, nextFrames, until, occurrence } from './support/harness.mjs';

// A plain green 1x1 PNG for every tile.
function tilePng(green = 170) {
  const crc = (buf) => {
    let c = ~0;
    for (const b of buf) {
      c ^= b;
      for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
    }
    return ~c >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const ihdr = Buffer.from([0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0]);
  const raw = Buffer.from([0, 120, green, 110]);
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

test('occurrence map: dots of the chosen taxa, filters, popup, empty state, offline base, distribution map', async (t) => {
  await withApp(t, { coreOnly: true }, async ({ server, page }) => {
    const tiles = [];
    const png = tilePng();
    // Nothing leaves the machine: tile requests are answered here, anything
    // else outside the devserver is refused.
    await page.context().route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => {
      const url = route.request().url();
      if (/^https:\/\/tile\.(gbif|openstreetmap)\.org\//.test(url)) {
        tiles.push(url);
        return route.fulfill({ status: 200, contentType: 'image/png', body: png });
      }
      return route.abort();
    });
    const ids = await page.evaluate(
      async (p) => {
        const f = window.__tkFrame;
        f.state.project = await f.invoke('project_create', {
          path: p,
          title: 'Peta',
          sample: true,
          blankColumns: false,
        });
        const one = (await f.invoke('taxon_lookup', { text: 'Rafflesia arnoldii' }))[0].id;
        const two = (await f.invoke('taxon_lookup', { text: 'Nepenthes' }))[0].id;
        for (const id of [one, two]) {
          const detail = await f.invoke('taxon_get', { id });
          await f.invoke('occurrence_delete_many', { ids: detail.occurrences.map((o) => o.id) });
        }
        // Every other taxon's records are cleared too, so the map holds only these.
        const all = await f.invoke('occurrence_points', { taxonIds: null, subsetId: null, family: '', basis: '' });
        await f.invoke('occurrence_delete_many', { ids: all.points.map((o) => o.id) });
        const save = (o) =>
          f.invoke('occurrence_save', {
            o: {
              id: 0,
              taxonId: o.taxonId,
              basisOfRecord: o.basis,
              eventDate: '2021-03-04',
              locality: o.locality,
              province: '',
              countryCode: 'ID',
              latitude: o.lat,
              longitude: o.lon,
              recordedBy: 'Tim Survei',
              catalogNumber: '',
              remarks: '',
              source: o.source,
            },
          });
        await save({
          taxonId: one,
          basis: 'HumanObservation',
          locality: 'Bengkulu',
          lat: -3.45,
          lon: 102.1,
          source: 'GBIF:4455',
        });
        await save({ taxonId: two, basis: 'PreservedSpecimen', locality: 'Bogor', lat: -6.6, lon: 106.8, source: '' });
        await save({
          taxonId: two,
          basis: 'PreservedSpecimen',
          locality: 'Tanpa titik',
          lat: null,
          lon: null,
          source: '',
        });
        f.state.view = 'services';
        return { one, two };
      },
      path.join(server.home, 'Peta.tanakora'),
    );

    await page.getByRole('tab', { name: 'Peta okurensi' }).click();
    const map = page.getByTestId('occurrence-map');
    const info = map.getByTestId('map-info');
    await info.getByText('2 titik · 2 entitas · 1 catatan tanpa koordinat').waitFor();
    const legend = map.getByTestId('map-legend');
    await legend.getByText('Rafflesia arnoldii', { exact: false }).waitFor();
    assert.equal(await legend.locator('.legend-row').count(), 2);
    await page.waitForFunction(() => document.querySelectorAll('.leaflet-tile-loaded').length > 0);
    assert.ok(
      tiles.some((u) => /^https:\/\/tile\.gbif\.org\/3857\/omt\/\d+\/\d+\/\d+@[12]x\.png\?style=gbif-natural$/.test(u)),
      tiles[0],
    );
    await screenshot(page, 'occurrence-map');

    await map.getByLabel('Jenis catatan', { exact: true }).selectOption('PreservedSpecimen');
    await info.getByText('1 titik · 1 entitas · 1 catatan tanpa koordinat').waitFor();
    await map.getByLabel('Jenis catatan', { exact: true }).selectOption('');
    await info.getByText('2 titik · 2 entitas', { exact: false }).waitFor();

    // From the taxon's occurrences tab: the map opens with that taxon as a chip.
    await page.evaluate((id) => window.__tkFrame.showEntityTab('okurensi', id), ids.one);
    await page.getByTestId('occurrences-tab').getByRole('button', { name: 'Peta interaktif' }).click();
    await page.evaluate(() => window.__tkFrame.showEntityTab('', 0));
    await map.getByText('Rafflesia arnoldii', { exact: false }).first().waitFor();
    await info.getByText('1 titik · 1 entitas').waitFor();
    assert.equal(await map.getByRole('button', { name: 'Pilih entitas' }).getAttribute('aria-pressed'), 'true');

    // One point is fitted to the middle of the map: a click there opens it,
    // once the map has drawn it and moved onto it.
    await page.waitForFunction(() => {
      const el = document.querySelector('[data-testid="map-canvas"]');
      const [lat, lon] = (el?.dataset.centre ?? '').split(',').map(Number);
      return el?.dataset.dots === '1' && Math.abs(lat + 3.45) < 0.01 && Math.abs(lon - 102.1) < 0.01;
    });
    const box = await map.getByTestId('map-canvas').boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    const popup = page.getByTestId('occurrence-popup');
    await popup.waitFor();
    await popup.getByText('-3.45000, 102.10000').waitFor();
    await popup.getByText('Bengkulu, ID').waitFor();
    assert.equal(
      await popup.getByRole('link', { name: 'GBIF:4455' }).getAttribute('href'),
      'https://www.gbif.org/occurrence/4455',
    );
    await screenshot(page, 'occurrence-map-popup');

    await map.getByRole('button', { name: 'Hapus Rafflesia arnoldii dari peta' }).click();
    await map.getByTestId('map-empty').getByText('Tambahkan entitas untuk ditampilkan di peta.').waitFor();
    await info.getByText('0 titik · 0 entitas').waitFor();

    // The offline base: the country layer from the core, no further tiles.
    await map.getByRole('button', { name: 'Semua entitas' }).click();
    await info.getByText('2 titik · 2 entitas', { exact: false }).waitFor();
    // Each copy of the outlines (coarse, full) is asked for once in a run.
    const asked = [];
    page.on('request', (r) => r.url().includes('/ipc/geo_countr') && asked.push(`${r.url()} ${r.postData()}`));
    await map.getByLabel('Peta dasar').selectOption('offline');
    await page.waitForFunction(
      () => document.querySelectorAll('.leaflet-overlay-pane svg path, .leaflet-overlay-pane canvas').length > 0,
    );
    assert.equal(await page.evaluate(() => localStorage.getItem('tk.map.base')), 'offline');
    await page.getByText('Batas negara: Natural Earth').waitFor();
    // The tile layer is gone from the map, and nothing asks for tiles after.
    await page.waitForFunction(() => document.querySelectorAll('.leaflet-tile-pane img').length === 0);
    const before = tiles.length;
    await nextFrames(page);
    assert.equal(tiles.length, before);
    // Shown again, the map draws the same countries without asking for them again.
    const firstShowing = asked.length;
    assert.ok(firstShowing > 0);
    await page.locator('[data-view="home"]').click();
    await page.getByTestId('home').waitFor();
    await page.locator('[data-view="services"]').click();
    await page.getByRole('tab', { name: 'Peta okurensi' }).click();
    await page.getByText('Batas negara: Natural Earth').waitFor();
    await page.waitForFunction(
      () => document.querySelectorAll('.leaflet-tk-countries-pane canvas, .leaflet-tk-countries-pane path').length > 0,
    );
    assert.equal(new Set(asked).size, asked.length, asked.join('\n'));
    assert.ok(asked.length <= firstShowing + 1, asked.join('\n'));

    // The distribution map of a taxon from its occurrences tab.
    await page.evaluate((id) => window.__tkFrame.showEntityTab('okurensi', id), ids.two);
    const tab = page.getByTestId('occurrences-tab');
    const make = tab.getByRole('button', { name: 'Buat peta persebaran' });
    await tab.getByTestId('occurrence-row').first().waitFor();
    assert.equal(await make.getAttribute('title'), '1 titik berkoordinat');
    await make.click();
    const dlg = page.getByTestId('distribution-map-dialog');
    await dlg.getByText('Peta persebaran — Nepenthes', { exact: false }).waitFor();
    await dlg.getByText('TDWG WGSRPD (CC BY 4.0) · tersedia tanpa internet', { exact: false }).waitFor();
    await dlg.getByRole('button', { name: 'Buat peta' }).click();
    await toastShown(page, '1 peta persebaran dibuat & ditautkan ke media entitas');
    await dlg.waitFor({ state: 'detached' });
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('tk.distmap'))), {
      layer: 'botanical',
      auto: true,
      regions: [],
      labels: true,
    });
  });
});

// GBIF's services as the devserver's routed requests reach them
// (TK_SERVICES_BASE): each name matches a key of its own (100, 101, ...)
// with 42 records, every tile is the small PNG above, the density tiles in
// a colour of their key so that no two maps are the same picture.
async function startFakeGbifMaps() {
  const http = await import('node:http');
  const fake = { requests: [] };
  const keys = new Map();
  const png = tilePng();
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    fake.requests.push(url.pathname + url.search);
    const json = (body) => {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(body));
    };
    if (url.pathname.endsWith('.png')) {
      res.writeHead(200, { 'Content-Type': 'image/png' });
      const key = Number(url.searchParams.get('taxonKey'));
      return res.end(key ? tilePng(key) : png);
    }
    if (url.pathname === '/api.gbif.org/v1/species/match') {
      const name = url.searchParams.get('name');
      if (!keys.has(name)) keys.set(name, 100 + keys.size);
      return json({ matchType: 'EXACT', usageKey: keys.get(name) });
    }
    if (url.pathname === '/api.gbif.org/v1/occurrence/search') return json({ count: 42 });
    if (/^\/api\.gbif\.org\/v1\/species\/\d+/.test(url.pathname)) return json({ results: [] });
    res.writeHead(404);
    res.end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  fake.base = `http://127.0.0.1:${server.address().port}`;
  fake.stop = () => new Promise((r) => server.close(r));
  return fake;
}

test('GBIF density maps: the map extent preference and the quick action with its notice', async (t) => {
  const fake = await startFakeGbifMaps();
  t.after(() => fake.stop());
  await withApp(t, { coreOnly: true, env: { TK_SERVICES_BASE: fake.base } }, async ({ server, page }) => {
    await page.evaluate(
      async (p) => {
        const f = window.__tkFrame;
        f.state.project = await f.invoke('project_create', {
          path: p,
          title: 'Kepadatan',
          sample: true,
          blankColumns: false,
        });
        f.state.view = 'settings';
      },
      path.join(server.home, 'Kepadatan.tanakora'),
    );
    const card = page.getByTestId('web-services');
    const extent = card.locator('select[name="mapExtent"]');
    assert.equal(await extent.inputValue(), 'indonesia');
    assert.deepEqual(await extent.locator('option').evaluateAll((os) => os.map((o) => o.textContent)), [
      'Indonesia',
      'Dunia',
      'Kustom',
    ]);
    assert.equal(await card.getByLabel('Bujur min').count(), 0);
    await extent.selectOption('custom');
    assert.equal(await card.getByLabel('Lintang maks').inputValue(), '6.5');
    for (const [label, v] of [
      ['Bujur min', '100'],
      ['Lintang min', '-2'],
      ['Bujur maks', '120'],
      ['Lintang maks', '8'],
    ])
      await card.getByLabel(label).fill(v);
    await page.getByTestId('save-prefs').click();
    await toastShown(page, 'Preferensi disimpan');
    const prefs = await server.ipc('prefs_get');
    assert.equal(prefs.mapExtent, 'custom');
    assert.deepEqual(prefs.mapCustom, [100, -2, 120, 8]);

    await page.evaluate(() => (window.__tkFrame.state.view = 'taxa'));
    const rows = page.getByTestId('ws-row');
    await rows.first().waitFor();
    await rows.nth(0).click();
    await rows.nth(1).click({ modifiers: ['Control'] });
    await page.getByTestId('multi-page').getByRole('button', { name: 'Peta kepadatan GBIF' }).click();
    await toastShown(page, '2 peta dibuat');
    // The custom extent is 20 degrees wide: zoom 6.
    assert.ok(
      fake.requests.some((r) => r.startsWith('/tile.gbif.org/3857/omt/6/')),
      fake.requests.join('\n'),
    );
    assert.ok(
      fake.requests.some((r) =>
        /^\/api\.gbif\.org\/v2\/map\/occurrence\/density\/6\/\d+\/\d+@1x\.png\?taxonKey=1\d\d&bin=hex/.test(r),
      ),
    );
    const media = await server.ipc('media_list', {
      categoryId: null,
      text: 'catatan okurensi GBIF',
      filter: '',
      offset: 0,
      limit: 10,
    });
    assert.equal(media.total, 2);
  });
});

// A project of one taxon with records at the places given, open on the
// web-services screen with the offline base chosen.
async function offlineMapOf(server, page, title, places) {
  const project = path.join(server.home, `${title}.tanakora`);
  await server.ipc('project_create', { path: project, title, sample: false, blankColumns: false });
  const id = await server.ipc('taxon_create', {
    t: { scientificName: 'Rafflesia arnoldii', rank: 'species', kingdom: 'Plantae' },
    hierarchy: false,
  });
  for (const { latitude, longitude, locality } of places)
    await server.ipc('occurrence_save', occurrence(id, latitude, longitude, locality));
  await page.evaluate(async (p) => {
    localStorage.setItem('tk.map.base', 'offline');
    const f = window.__tkFrame;
    f.state.project = await f.invoke('project_open', { path: p });
    f.state.view = 'services';
  }, project);
}

test('occurrence map: many dots are one canvas layer above the drawn countries, and a click opens the dot under it', async (t) => {
  await withApp(t, { coreOnly: true, needs: ['project_create', 'occurrence_points'] }, async ({ server, page }) => {
    await page.context().route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => route.abort());
    // A grid of 15 x 15 records around the equator, so that fitting it puts
    // the middle record in the middle of the map, the dots further apart
    // than a click reaches at any zoom the fit may choose.
    const grid = [];
    for (let r = 0; r < 15; r++)
      for (let c = 0; c < 15; c++)
        grid.push({
          latitude: -7 + r,
          longitude: 108 + c,
          locality: r === 7 && c === 7 ? 'Tengah' : `Petak ${r}-${c}`,
        });
    await offlineMapOf(server, page, 'Titik', grid);
    await page.getByRole('tab', { name: 'Peta okurensi' }).click();
    const map = page.getByTestId('occurrence-map');
    await map.getByTestId('map-info').getByText('225 titik · 1 entitas', { exact: false }).waitFor();
    await page.getByText('Batas negara: Natural Earth').waitFor();
    const canvas = map.getByTestId('map-canvas');
    assert.equal(await canvas.getAttribute('data-dots'), '225');
    // One canvas for all the dots: no marker, path or element per point.
    assert.equal(await page.locator('.leaflet-overlay-pane canvas').count(), 1);
    assert.equal(
      await page.locator('.leaflet-overlay-pane svg, .leaflet-marker-pane > *, .leaflet-interactive').count(),
      0,
    );
    // Every dot is painted in its taxon's colour, and nothing covers the
    // dot in the middle: the countries' canvas lies under the dots'.
    const painted = () =>
      page.evaluate(() => {
        const dotCanvas = document.querySelector('.leaflet-overlay-pane canvas');
        const { data } = dotCanvas.getContext('2d').getImageData(0, 0, dotCanvas.width, dotCanvas.height);
        let n = 0;
        for (let i = 0; i < data.length; i += 4)
          if (
            data[i + 3] > 200 &&
            Math.abs(data[i] - 0xd1) <= 3 &&
            Math.abs(data[i + 1] - 0x49) <= 3 &&
            Math.abs(data[i + 2] - 0x5b) <= 3
          )
            n++;
        const box = document.querySelector('[data-testid="map-canvas"]').getBoundingClientRect();
        const top = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
        return { n: n / (window.devicePixelRatio * window.devicePixelRatio), top: top === dotCanvas };
      });
    // The dots are painted a frame or more after the answer: wait for the
    // paint, however long it takes.
    let seen = await painted();
    while (seen.n < 225 * 40) {
      await page.waitForTimeout(100);
      seen = await painted();
    }
    assert.ok(seen.top, 'the dots canvas is on top in the middle of the map');

    // The dots' canvas spans the dots, not the whole view and its margin,
    // and the middle dot is drawn where the map's middle is.
    const middle = () =>
      page.evaluate(() => {
        const dotCanvas = document.querySelector('.leaflet-overlay-pane canvas');
        const c = dotCanvas.getBoundingClientRect();
        const m = document.querySelector('[data-testid="map-canvas"]').getBoundingClientRect();
        const k = dotCanvas.width / c.width;
        const x = Math.round((m.x + m.width / 2 - c.x) * k);
        const y = Math.round((m.y + m.height / 2 - c.y) * k);
        const [r, g, b, a] = dotCanvas.getContext('2d').getImageData(x, y, 1, 1).data;
        return {
          dot: a > 200 && Math.abs(r - 0xd1) <= 3 && Math.abs(g - 0x49) <= 3 && Math.abs(b - 0x5b) <= 3,
          width: c.width,
          mapWidth: m.width,
        };
      });
    const fitted = await middle();
    assert.ok(fitted.dot, 'the middle dot at the middle of the map');
    assert.ok(fitted.width < fitted.mapWidth, `a canvas of ${fitted.width} px on a map of ${fitted.mapWidth} px`);

    const box = await canvas.boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    const popup = page.getByTestId('occurrence-popup');
    await popup.getByText('Tengah, ID').waitFor();
    assert.equal(await popup.locator('.occ-popup-nav').count(), 0);
    await page.waitForFunction(() => getComputedStyle(document.querySelector('.leaflet-popup')).opacity === '1');
    await screenshot(page, 'occurrence-map-many');

    // Zoomed in about the middle, the canvas is placed and drawn again.
    const zoom = await canvas.getAttribute('data-zoom');
    await page.locator('.leaflet-control-zoom-in').click();
    await until(page, (z) => document.querySelector('[data-testid="map-canvas"]').dataset.zoom !== z, zoom);
    await nextFrames(page);
    assert.ok((await middle()).dot, 'the middle dot at the middle of the zoomed map');
  });
});

// The colour of the countries' canvas at each place, from the view the map
// reports (its zoom and centre in Web Mercator): null where the place is
// outside the canvas.
function countryColours(page, places) {
  return page.evaluate((places) => {
    const el = document.querySelector('[data-testid="map-canvas"]');
    const c = document.querySelector('.leaflet-tk-countries-pane canvas');
    const world = 256 * 2 ** Number(el.dataset.zoom);
    const px = (lat, lng) => [
      ((lng + 180) / 360) * world,
      (0.5 - Math.log(Math.tan(Math.PI / 4 + (lat * Math.PI) / 360)) / (2 * Math.PI)) * world,
    ];
    const [cx, cy] = px(...el.dataset.centre.split(',').map(Number));
    const m = el.getBoundingClientRect();
    const r = c.getBoundingClientRect();
    const ctx = c.getContext('2d');
    return places.map(([lat, lng]) => {
      const [x, y] = px(lat, lng);
      const sx = Math.round(((m.left + m.width / 2 + x - cx - r.left) * c.width) / r.width);
      const sy = Math.round(((m.top + m.height / 2 + y - cy - r.top) * c.height) / r.height);
      if (sx < 0 || sy < 0 || sx >= c.width || sy >= c.height) return null;
      return [...ctx.getImageData(sx, sy, 1, 1).data].join(',');
    });
  }, places);
}

test('offline base: the lighter outlines paint land where the countries are, close up and world-wide', async (t) => {
  await withApp(t, { coreOnly: true, needs: ['project_create', 'occurrence_points'] }, async ({ server, page }) => {
    await page.context().route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => route.abort());
    const asked = [];
    page.on('request', (r) => {
      const m = /\/ipc\/(geo_countr[a-z_]*)$/.exec(r.url());
      if (m) asked.push(`${m[1]} ${JSON.parse(r.postData() ?? '{}').detail}`);
    });
    // Two records on Java: the map fits them close up.
    await offlineMapOf(server, page, 'Jawa', [
      { latitude: -6.9, longitude: 107.0, locality: '' },
      { latitude: -7.6, longitude: 112.5, locality: '' },
    ]);
    await page.getByRole('tab', { name: 'Peta okurensi' }).click();
    const canvas = page.getByTestId('map-canvas');
    await page.getByTestId('map-info').getByText('2 titik · 1 entitas', { exact: false }).waitFor();
    const LAND = '244,241,232,255';
    const SEA = '0,0,0,0';
    const cases = [
      {
        detail: 'full',
        zoomAtMost: 99,
        land: [
          [-7.3, 110.5],
          [-7.0, 112.0],
          [-6.9, 107.5],
        ], // Java
        sea: [
          [-5.0, 108.0],
          [-6.1, 109.9],
          [-8.5, 108.5],
        ], // the Java Sea, the Indian Ocean
      },
      {
        detail: 'coarse',
        zoomAtMost: 4,
        land: [
          [0.5, 114.0],
          [-4.0, 138.0],
          [-20.0, 130.0],
        ], // Borneo, New Guinea, Australia
        sea: [
          [-10.0, 100.0],
          [5.0, 130.0],
          [-5.0, 111.0],
        ], // Indian Ocean, Philippine Sea, Java Sea
      },
    ];
    for (const c of cases) {
      while (Number(await canvas.getAttribute('data-zoom')) > c.zoomAtMost) {
        const was = await canvas.getAttribute('data-zoom');
        await page.locator('.leaflet-control-zoom-out').click();
        await until(page, (z) => document.querySelector('[data-testid="map-canvas"]').dataset.zoom !== z, was);
      }
      await until(
        page,
        (d) => document.querySelector('[data-testid="map-canvas"]').dataset.countryDetail === d,
        c.detail,
      );
      assert.ok(Number(await canvas.getAttribute('data-countries')) > 0, c.detail);
      await nextFrames(page);
      const colours = await countryColours(page, [...c.land, ...c.sea]);
      assert.deepEqual(colours, [...c.land.map(() => LAND), ...c.sea.map(() => SEA)], c.detail);
    }
    // The published outlines (megabytes) are never asked for to draw them;
    // the coarse copy only once the map is zoomed out to it.
    assert.deepEqual([...new Set(asked)], ['geo_country_drawing full', 'geo_country_drawing coarse']);
  });
});
