// Every way into a feature as a user finds it: each item of the application
// menu and each palette command with a project open and a taxon selected
// ends in that feature, never in a "not available" notice; and work handed
// from one screen to another arrives when the receiving screen is opened for
// the first time since the program started.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { withApp, uiDir, toastShown, toastsSeen } from './support/harness.mjs';
import { startFakeGbif } from './support/fake_gbif.mjs';

// The program items of the desktop menu, read from the menu table itself so
// a new item is walked without anyone remembering to add it here.
function menuIds() {
  const text = fs.readFileSync(path.join(uiDir, '..', 'src', 'shell', 'app_menu.cpp'), 'utf8');
  return [...text.matchAll(/program\("([^"]+)"/g)].map((m) => m[1]);
}

// The palette's commands, from its own table.
function paletteLabels() {
  const text = fs.readFileSync(path.join(uiDir, 'src', 'lib', 'palette.ts'), 'utf8');
  const table = text.slice(text.indexOf('PALETTE_COMMANDS'), text.indexOf('];', text.indexOf('PALETTE_COMMANDS')));
  return [...table.matchAll(/\{ label: '([^']+)'/g)].map((m) => m[1]);
}

const KINDS = ['ws', 'new-taxon', 'focus-search', 'check-ids', 'export-ids', 'media-usage', 'settings-section'];

// Waits until nothing handed over is left untaken, then closes whatever the
// step opened, so the next step starts from a plain screen.
async function settle(page) {
  await page.waitForFunction((kinds) => !kinds.some((k) => window.__tkFrame.handoverPending(k)), KINDS);
  for (let i = 0; i < 2 && (await page.locator('.modal-layer').count()); i++) await page.keyboard.press('Escape');
  await page.evaluate(() => {
    const s = window.__tkFrame.state;
    s.paletteOpen = s.shortcutsOpen = s.assistantOpen = s.findOpen = s.newProjectOpen = false;
  });
  await page.locator('.modal-layer').waitFor({ state: 'detached' });
}

async function openSample(page) {
  await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
  await page.getByTestId('home').waitFor();
}

// The program as it is just after a start: a fresh page, the project opened
// again from the recent list, every screen not yet loaded.
async function restart(page) {
  await page.reload();
  await page.getByTestId('welcome').waitFor();
  await page.getByTestId('recent-list').locator('.recent-open').first().click();
  await page.getByTestId('home').waitFor();
}

const lookup = async (server, name) => (await server.ipc('taxon_lookup', { text: name })).find((f) => f.name === name).id;

test('every menu item and palette command reaches its feature', async (t) => {
  const gbif = await startFakeGbif();
  t.after(() => gbif.stop());
  const opts = { dialogPath: (home) => path.join(home, 'Jelajah.tanakora'), coreOnly: true, env: { TK_SERVICES_BASE: gbif.base } };
  await withApp(t, opts, async ({ server, page }) => {
    await openSample(page);
    const mark = (await toastsSeen(page)).length;
    const taxon = await lookup(server, 'Rafflesia arnoldii');
    const select = () => page.evaluate((id) => (window.__tkFrame.state.selectedTaxon = id), taxon);
    const menu = (id) => page.evaluate((i) => window.__tkFrame.menu(i), id);

    // With no taxon selected an entity command says what is missing.
    await menu('ent-check-name');
    await toastShown(page, 'Pilih satu entitas dulu di panel Entitas');
    await settle(page);

    const ids = menuIds();
    assert.ok(ids.includes('ent-check-name') && ids.length >= 30, `menu ids read: ${ids.length}`);
    const last = ['project-new', 'project-open', 'project-close'];
    for (const id of ids.filter((x) => !last.includes(x))) {
      await page.evaluate(() => window.__tkFrame.state.view = 'home');
      await select();
      await menu(id);
      if (id === 'ent-check-name') await page.getByTestId('name-check-dialog').waitFor();
      if (id === 'ent-preview') await page.getByText('Pratinjau', { exact: false }).first().waitFor();
      await settle(page);
    }

    const labels = paletteLabels();
    assert.equal(labels.length, 21);
    for (const label of labels) {
      await page.evaluate(() => window.__tkFrame.state.view = 'home');
      await select();
      await menu('palette');
      const palette = page.getByTestId('palette');
      await palette.locator('input').fill(label);
      const row = palette.locator('.palette-row[data-kind="command"]').filter({ has: page.getByText(label, { exact: true }) });
      await row.first().click();
      if (label === 'Cek nama entitas aktif') await page.getByTestId('name-check-dialog').waitFor();
      await settle(page);
    }

    for (const id of last) {
      await menu(id);
      await settle(page);
    }
    await page.getByTestId('welcome').waitFor();

    const fallbacks = (await toastsSeen(page)).slice(mark).map((x) => x.text).filter((x) => /belum tersedia/.test(x));
    assert.deepEqual(fallbacks, []);
    assert.ok(gbif.requests.some((r) => r.query.name?.startsWith('Rafflesia arnoldii')), 'the name check asked the routed service');
  });
});

test('hand-overs arrive on the first visit of the receiving screen', async (t) => {
  const gbif = await startFakeGbif();
  t.after(() => gbif.stop());
  const opts = { dialogPath: (home) => path.join(home, 'Serah.tanakora'), coreOnly: true, env: { TK_SERVICES_BASE: gbif.base } };
  await withApp(t, opts, async ({ server, page }) => {
    await openSample(page);
    const menu = (id) => page.evaluate((i) => window.__tkFrame.menu(i), id);
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute('data-testid'));

    // Home's "Entitas baru": the workspace opens with its new-entity field focused.
    await restart(page);
    await page.getByTestId('home').getByRole('button', { name: /Entitas baru/ }).first().click();
    await page.getByTestId('ws-quick-add').waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute('data-testid') === 'ws-quick-add');

    // The menu's find: the search field.
    await restart(page);
    await menu('find');
    await page.waitForFunction(() => document.activeElement?.getAttribute('data-testid') === 'ws-search');
    assert.equal(await focused(), 'ws-search');

    // An entity command from home, the taxon not loaded yet: it waits for it.
    await restart(page);
    const taxon = await lookup(server, 'Rafflesia arnoldii');
    await page.evaluate((id) => (window.__tkFrame.state.selectedTaxon = id), taxon);
    await menu('ent-check-name');
    await page.getByTestId('name-check-dialog').waitFor();
    await page.keyboard.press('Escape');

    // The media page's usage report opens with the report already run.
    await restart(page);
    await page.locator('[data-view="media"]').click();
    await page.getByRole('button', { name: 'Laporan penggunaan' }).first().click();
    await page.getByTestId('reports-view').waitFor();
    // The summary exists only once the report has run.
    assert.match(await page.getByTestId('usage-summary').innerText(), /^\d+ media · /);

    // The per-taxon export menu's "more options": the export page with that taxon picked.
    await restart(page);
    await page.evaluate((id) => (window.__tkFrame.state.selectedTaxon = id), taxon);
    await page.locator('[data-view="taxa"]').click();
    await page.getByTestId('quick-export').click();
    await page.getByTestId('quick-export-menu').getByRole('menuitem', { name: /^Opsi lainnya/ }).click();
    await page.getByTestId('export-picked').getByText('1 entitas pilihan').waitFor();

    // The assistant's way to its settings: Settings opens on its section.
    await restart(page);
    await page.evaluate(() => window.__tkFrame.menu('ai-assistant'));
    await page.getByTestId('assistant').getByTestId('assistant-model').click();
    await page.getByTestId('ai-settings').waitFor();
    await page.waitForFunction(() => {
      const r = document.getElementById('pengaturan-ai').getBoundingClientRect();
      return r.top >= 0 && r.top < window.innerHeight / 2;
    });

    // Several taxa chosen in the workspace, checked by name in "Layanan Web".
    await restart(page);
    await page.locator('[data-view="taxa"]').click();
    const rows = page.getByTestId('ws-row');
    await rows.nth(1).waitFor();
    await rows.nth(0).click();
    await rows.nth(1).click({ modifiers: ['Shift'] });
    await page.getByRole('button', { name: 'Cek nama ilmiah' }).click();
    await page.getByTestId('services-view').waitFor();
    await page.getByTestId('name-check-table').waitFor();
    assert.equal(await page.getByTestId('name-check-table').locator('tbody tr').count(), 2);
  });
});
