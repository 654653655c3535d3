// From the first start to a sample project and back: the welcome screen,
// the sample through the dialogs' stand-ins, Beranda with the core's counts,
// the palette finding a species, closing back to the recent list.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { withApp, screenshot, toastShown } from './support/harness.mjs';

const fmt = (n) => new Intl.NumberFormat('id-ID').format(n);

test('first start, sample project, palette and close', async (t) => {
  const dialogPath = (home) => path.join(home, 'Contoh Tanakora.tanakora');
  await withApp(t, { dialogPath }, async ({ server, page }) => {
    const welcome = page.getByTestId('welcome');
    await welcome.waitFor();
    await page.getByText('Belum ada proyek. Buat proyek baru atau coba proyek contoh.').waitFor();
    assert.equal(await page.title(), 'Tanakora');
    assert.equal(await page.locator('html').getAttribute('lang'), 'id');
    await screenshot(page, 'welcome-empty');

    await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
    await page.getByTestId('home').waitFor();
    await toastShown(page, 'Proyek contoh siap dijelajahi');

    const stats = await server.ipc('dashboard_stats');
    assert.ok(stats.species > 0, 'the sample has species');
    await page.getByTestId('card-species').getByText(fmt(stats.species), { exact: true }).waitFor();
    const speciesCard = await page.getByTestId('card-species').innerText();
    assert.match(speciesCard, new RegExp(`dari ${fmt(stats.taxa).replace('.', '\\.')} entitas`));
    assert.equal(await page.getByTestId('home-title').innerText(), (await server.ipc('project_info')).title);
    assert.match(await page.getByTestId('sidebar').innerText(), new RegExp(`${fmt(stats.species).replace('.', '\\.')} spesies`));
    await page.locator('[data-view="taxa"] .nav-badge').getByText(fmt(stats.taxa), { exact: true }).waitFor();
    await page.getByText('Kelengkapan per topik').waitFor();
    await screenshot(page, 'beranda');

    // Palette: Ctrl+K, a search, the entity row, Enter opens it. The full name,
    // because the genus and family begin with the same letters and list first.
    await page.keyboard.press('Control+k');
    const palette = page.getByTestId('palette');
    await palette.waitFor();
    await page.keyboard.type('Rafflesia arnoldii');
    const entity = palette.locator('.palette-row[data-kind="entity"]').first();
    // Typing on a busy machine may let a search for the first word answer
    // before the full name's: the first row is the species once that one has.
    await entity.filter({ hasText: 'Rafflesia arnoldii' }).waitFor();
    assert.equal(await entity.locator('i').first().innerText(), 'Rafflesia', 'genus and epithet in italics');
    await screenshot(page, 'palette');
    const hit = (await server.ipc('global_search', { text: 'Rafflesia arnoldii', limit: 6 })).entities[0];
    await page.keyboard.press('Enter');
    await palette.waitFor({ state: 'detached' });
    await page.getByRole('heading', { name: 'Entitas & Topik' }).waitFor();
    const sel = await page.evaluate(() => window.__tkFrame.state.selectedTaxon);
    assert.equal(sel, hit.id);

    // Escape closes; a second Ctrl+K opens it empty.
    await page.keyboard.press('Control+k');
    await page.keyboard.type('ka');
    await page.getByText('Ketik ≥ 3 huruf untuk mencari di isi topik').waitFor();
    await page.keyboard.press('Escape');
    await palette.waitFor({ state: 'detached' });
    await page.keyboard.press('Control+k');
    assert.equal(await palette.locator('input').inputValue(), '');
    assert.equal(await palette.locator('.palette-row').count(), 21, 'every command, find and replace and the assistant included');
    await page.keyboard.press('Escape');

    // The menu's close (the shell forwards it as a "menu" event).
    await page.evaluate(() => window.__tkFrame.menu('project-close'));
    await page.getByTestId('welcome').waitFor();
    const entry = page.getByTestId('recent-list').locator('.recent-item').first();
    await entry.getByText('Contoh Tanakora', { exact: true }).waitFor();
    // Written as every other time of the interface is ("15 Des 2026, 23.35").
    assert.match(await entry.innerText(), /Diubah \d{1,2} [A-Z][a-z]{2} \d{4}, \d{2}\.\d{2}/);
    await screenshot(page, 'welcome-recent');

    // And back in from the recent list.
    await entry.locator('.recent-open').click();
    await page.getByTestId('home').waitFor();
  });
});

// A close asked while an open is still on its way ends with no project: the
// open is held in the page until the close has been asked, so the order the
// two reach the core is not left to the machine's speed.
test('a close asked during an open waits for it and wins', async (t) => {
  const dialogPath = (home) => path.join(home, 'Contoh Tanakora.tanakora');
  await withApp(t, { dialogPath }, async ({ server, page }) => {
    await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
    await page.getByTestId('home').waitFor();
    await page.evaluate(() => {
      const real = window.fetch;
      let release;
      const held = new Promise((r) => (release = r));
      window.__sent = [];
      window.__releaseOpen = release;
      window.fetch = (url, init) => {
        const command = String(url).split('/ipc/')[1];
        if (command) window.__sent.push(command);
        return command === 'project_open' ? held.then(() => real(url, init)) : real(url, init);
      };
    });
    await page.evaluate(() => window.__tkFrame.menu('project-open'));
    await page.waitForFunction(() => window.__sent.includes('project_open'));
    await page.evaluate(() => window.__tkFrame.menu('project-close'));
    assert.ok(!(await page.evaluate(() => window.__sent.includes('project_close'))), 'the close waits for the open');
    await page.evaluate(() => window.__releaseOpen());
    await page.getByTestId('welcome').waitFor();
    const sent = await page.evaluate(() => window.__sent);
    assert.ok(sent.indexOf('project_open') < sent.indexOf('project_close'), sent.join(' '));
    await assert.rejects(server.ipc('project_info'));
  });
});

// Opening from the recent list waits only for the core: the home screen's
// code was fetched on the welcome screen, and home asks for its counts
// before the lists the workspace and the menus use, which still follow.
test('an open from the recent list: home ready ahead, its counts asked first', async (t) => {
  const dialogPath = (home) => path.join(home, 'Contoh Tanakora.tanakora');
  await withApp(t, { dialogPath }, async ({ server, page }) => {
    await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
    await page.getByTestId('home').waitFor();
    await page.evaluate(() => window.__tkFrame.menu('project-close'));
    await page.getByTestId('welcome').waitFor();

    const asked = [];
    page.on('request', (r) => {
      const u = new URL(r.url());
      asked.push(u.pathname.startsWith('/ipc/') ? u.pathname.slice(5) : u.pathname);
    });
    await page.reload();
    await page.locator('.recent-open').first().waitFor();
    await page.waitForFunction(() => performance.getEntriesByType('resource').some((e) => /\/assets\/Home-[\w-]+\.js$/.test(e.name) && e.responseEnd > 0));
    const beforeOpen = asked.length;
    await page.locator('.recent-open').first().click();
    await page.getByTestId('home').waitFor();
    await page.waitForFunction(() => window.__tkFrame.state.families.length > 0 && window.__tkFrame.state.topics.length > 0);

    const opened = asked.slice(beforeOpen);
    assert.ok(!opened.some((u) => /\/assets\/Home-/.test(u)), `home's code is not fetched again: ${opened.join(' ')}`);
    const loads = opened.slice(opened.indexOf('project_open') + 1).filter((c) => ['dashboard_stats', 'topics_list', 'subsets_list', 'families_list'].includes(c));
    assert.equal(loads[0], 'dashboard_stats', loads.join(' '));
    for (const c of ['topics_list', 'subsets_list', 'families_list']) assert.ok(loads.includes(c), `${c} in ${loads.join(' ')}`);
  });
});
