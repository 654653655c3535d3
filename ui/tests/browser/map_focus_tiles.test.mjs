// The interactive map as the quality card and a machine without internet
// meet it: a record handed over is centred and opened, one that has gone is
// said to be gone, and the base tiles take the same routing as the core's
// requests, with the offline map offered when they cannot be fetched.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import path from 'node:path';
import { withApp, toastShown, until, occurrence } from './support/harness.mjs';

// A stand-in tile host behind TK_SERVICES_BASE: a 1x1 PNG for every tile,
// or a server error while `failing`.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);
async function startFakeTiles() {
  const fake = { paths: [], failing: false, base: '' };
  const server = http.createServer((req, res) => {
    fake.paths.push(new URL(req.url, 'http://x').pathname);
    if (fake.failing) {
      res.writeHead(503);
      return res.end();
    }
    res.writeHead(200, { 'Content-Type': 'image/png' });
    res.end(PNG);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  fake.base = `http://127.0.0.1:${server.address().port}`;
  fake.stop = () => new Promise((r) => server.close(r));
  return fake;
}

const mapState = (page) =>
  page
    .getByTestId('map-canvas')
    .evaluate((el) => ({ zoom: Number(el.dataset.zoom), centre: el.dataset.centre.split(',').map(Number) }));

test('the quality card centres the map on its record; a gone record is said to be gone', async (t) => {
  const tiles = await startFakeTiles();
  t.after(() => tiles.stop());
  await withApp(t, { coreOnly: true, env: { TK_SERVICES_BASE: tiles.base } }, async ({ server, page }) => {
    const project = path.join(server.home, 'Fokus.tanakora');
    await server.ipc('project_create', { path: project, title: 'Fokus', sample: false, blankColumns: false });
    const id = await server.ipc('taxon_create', {
      t: { scientificName: 'Rafflesia arnoldii', rank: 'species', kingdom: 'Plantae' },
      hierarchy: false,
    });
    // Far apart, so fitting both would show neither up close; the whole
    // degrees make the second a low-precision finding.
    await server.ipc('occurrence_save', occurrence(id, -6.5971, 106.806, 'Bogor'));
    const far = await server.ipc('occurrence_save', occurrence(id, 2, 117, 'Berau'));
    const gone = await server.ipc('occurrence_save', occurrence(id, 1, 124, 'Manado'));
    await page.evaluate(async (p) => {
      const f = window.__tkFrame;
      f.state.project = await f.invoke('project_open', { path: p });
      f.state.view = 'reports';
    }, project);
    const card = page.getByTestId('occurrence-qc');
    const toMap = async (occurrenceId) => {
      await card
        .getByRole('button', { name: /^Periksa/ })
        .first()
        .click();
      const row = card.locator(`[data-testid="qc-row"][data-kind="bulat"][data-occurrence="${occurrenceId}"]`);
      await row.getByRole('button', { name: 'Lihat titik ini di peta interaktif' }).click();
    };

    await toMap(far);
    await page.getByTestId('occurrence-popup').getByText('Berau').waitFor();
    const seen = await mapState(page);
    assert.ok(seen.zoom >= 7, `zoom ${seen.zoom}`);
    assert.ok(Math.abs(seen.centre[0] - 2) < 0.01 && Math.abs(seen.centre[1] - 117) < 0.01, `centre ${seen.centre}`);
    assert.ok(
      tiles.paths.some((p) => p.startsWith('/tile.gbif.org/3857/omt/')),
      'tiles asked through the routing',
    );

    // A record deleted after the report was made: the map says so.
    await page.evaluate(() => (window.__tkFrame.state.view = 'reports'));
    await card
      .getByRole('button', { name: /^Periksa/ })
      .first()
      .click();
    const row = card.locator(`[data-testid="qc-row"][data-kind="bulat"][data-occurrence="${gone}"]`);
    await row.waitFor();
    await server.ipc('occurrence_delete', { id: gone });
    tiles.paths.length = 0;
    await row.getByRole('button', { name: 'Lihat titik ini di peta interaktif' }).click();
    await toastShown(page, 'Catatan okurensi yang dituju sudah tidak ada; peta menampilkan semua titik.');
    assert.equal(await page.getByTestId('occurrence-popup').count(), 0);
    // The map opens on the points it was handed: no tiles of the start view
    // are asked for and thrown away (GBIF's are one level under the map's).
    await until(page, () => document.querySelectorAll('.leaflet-tile-loaded').length > 0);
    const { zoom } = await mapState(page);
    const levels = tiles.paths.map((p) => Number(/^\/tile\.gbif\.org\/3857\/omt\/(\d+)\//.exec(p)?.[1]));
    assert.ok(
      levels.length && levels.every((z) => z === zoom - 1),
      `tile levels ${[...new Set(levels)]} at zoom ${zoom}`,
    );
  });
});

test('map tiles through the routing; offline the base map offers the drawn one', async (t) => {
  const tiles = await startFakeTiles();
  t.after(() => tiles.stop());
  await withApp(
    t,
    { coreOnly: true, env: { TK_SERVICES_BASE: tiles.base }, dialogPath: (home) => path.join(home, 'Peta.tanakora') },
    async ({ page }) => {
      await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
      await page.getByTestId('home').waitFor();
      await page.evaluate(() => localStorage.setItem('tk.map.base', 'osm'));
      await page.locator('[data-view="services"]').click();
      await page.getByRole('tab', { name: 'Peta okurensi' }).click();
      await page.getByTestId('map-canvas').waitFor();
      await page.waitForFunction(() => document.querySelectorAll('.leaflet-tile-loaded').length > 0);
      assert.ok(
        tiles.paths.length > 0 && tiles.paths.every((p) => p.startsWith('/tile.openstreetmap.org/')),
        tiles.paths.slice(0, 3).join(' '),
      );
      assert.equal(await page.getByTestId('map-base-failed').count(), 0);

      // No connection: the grey box says why and offers the map drawn here.
      tiles.failing = true;
      await page.getByLabel('Peta dasar').selectOption('gbif');
      const notice = page.getByTestId('map-base-failed');
      await notice.getByText('Peta dasar tidak dapat dimuat').waitFor();
      // Above the map, so it covers neither the legend nor the dots.
      const noticeBox = await notice.boundingBox();
      const mapBox = await page.getByTestId('map-canvas').boundingBox();
      assert.ok(noticeBox.y + noticeBox.height <= mapBox.y, 'the notice above the map');
      await notice.getByRole('button', { name: 'Luring (batas negara)' }).click();
      await notice.waitFor({ state: 'detached' });
      assert.equal(await page.getByLabel('Peta dasar').inputValue(), 'offline');
      await page.getByText('Batas negara: Natural Earth').waitFor();
    },
  );
});
