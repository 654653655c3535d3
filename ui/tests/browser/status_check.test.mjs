// The conservation status check from the taxon page, the menu's command and
// the selection's quick action, against the real core with GBIF faked on
// 127.0.0.1: the IUCN category taken from the fake, and three failed
// look-ups in a row ending in the offline warning.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { withApp, screenshot, toastShown, pickTaxon } from './support/harness.mjs';
import { startFakeGbif } from './support/fake_gbif.mjs';

async function openWorkspace(page) {
  await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
  await page.getByTestId('home').waitFor();
  await page.locator('[data-view="taxa"]').click();
  await page.getByTestId('ws-row').first().waitFor();
}

const pick = pickTaxon;

test('status check: the taxon page button and the selection quick action', async (t) => {
  const gbif = await startFakeGbif({ categories: { 'Rafflesia arnoldii': 'EN' } });
  t.after(() => gbif.stop());
  const env = { TK_SERVICES_BASE: gbif.base };
  await withApp(t, { dialogPath: (home) => path.join(home, 'Status.tanakora'), coreOnly: true, env }, async ({ server, page }) => {
    await openWorkspace(page);
    const id = await pick(page, 'Rafflesia arnoldii');
    const button = page.getByTestId('status-check');
    assert.equal(await button.getAttribute('aria-label'), 'Cek status');
    await button.getByText('Cek status', { exact: true }).waitFor();
    await button.click();
    await toastShown(page, /^Status konservasi diperbarui: \d+ dilindungi P\.106 · \d+ CITES · 1 kategori IUCN$/);
    await page.getByTestId('taxon-page').getByText('IUCN EN', { exact: true }).waitFor();
    await page.waitForFunction(() => document.querySelector('[data-testid="status-check"]')?.getAttribute('aria-label') === 'Cek ulang status');
    const detail = await server.ipc('taxon_get', { id });
    assert.equal(detail.taxon.iucnCategory, 'EN');
    assert.ok(detail.status, 'the status row is stored');
    assert.ok(detail.status.p106No, 'Rafflesia arnoldii is protected');
    await screenshot(page, 'status-check-taxon-page');
    const match = gbif.requests.find((r) => r.path === '/api.gbif.org/v1/species/match');
    assert.deepEqual(match.query, { name: 'Rafflesia arnoldii', kingdom: 'Plantae' });
    assert.ok(gbif.requests.some((r) => r.path === '/api.gbif.org/v1/species/5000/iucnRedListCategory'));

    // A family has no status of its own: no button.
    await pick(page, 'Rafflesiaceae');
    assert.equal(await button.count(), 0);

    // Three species at once while GBIF fails: statuses still come from the
    // lists, and the notice warns that IUCN was skipped.
    gbif.failing = true;
    await page.getByTestId('ws-search').fill('');
    await page.getByRole('button', { name: 'Filter & urutan' }).click();
    await page.getByTestId('ws-filters').getByLabel('Peringkat').selectOption('species');
    const names = ['Varanus komodoensis', 'Pongo abelii', 'Rhinoceros sondaicus'];
    const row = (n) => page.getByTestId('ws-row').filter({ hasText: n }).first();
    await row(names[0]).click();
    for (const n of names.slice(1)) await row(n).click({ modifiers: ['Control'] });
    const multi = page.getByTestId('multi-page');
    await multi.getByText('3 entitas dipilih').waitFor();
    await multi.getByRole('button', { name: 'Cek status konservasi' }).click();
    await toastShown(page, /^3 entitas dicek: 3 dilindungi P\.106 · 3 CITES · 0 kategori IUCN — GBIF tidak terjangkau, IUCN dilewati$/);
    await screenshot(page, 'status-check-selection');
  });
});

test('status check: the menu command in a narrow window', async (t) => {
  const gbif = await startFakeGbif({ categories: { 'Nepenthes ampullaria': 'LC' } });
  t.after(() => gbif.stop());
  await withApp(t, { dialogPath: (home) => path.join(home, 'Sempit.tanakora'), coreOnly: true, env: { TK_SERVICES_BASE: gbif.base }, width: 720, height: 480 }, async ({ page }) => {
    await openWorkspace(page);
    await pick(page, 'Nepenthes ampullaria');
    // Only the icon shows here; the button keeps its name and the title row.
    const button = page.getByTestId('status-check');
    await button.waitFor();
    assert.equal(await button.getAttribute('aria-label'), 'Cek status');
    const head = await page.locator('.taxon-title-row').boundingBox();
    const box = await button.boundingBox();
    assert.ok(box.y >= head.y && box.y + box.height <= head.y + head.height + 1, 'in the title row');
    const toggle = await page.locator('.props-toggle').boundingBox();
    const apart = toggle.x >= box.x + box.width || box.x >= toggle.x + toggle.width || toggle.y >= box.y + box.height || box.y >= toggle.y + toggle.height;
    assert.ok(apart, 'the properties toggle stays clear of it');
    await page.evaluate(() => window.__tkFrame.menu('ent-check-status'));
    await toastShown(page, /^Status konservasi diperbarui: /);
    await page.getByTestId('taxon-page').getByText('IUCN LC', { exact: true }).waitFor();
    await screenshot(page, 'status-check-720x480');
  });
});
