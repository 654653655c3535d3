// The reports against the real core on a project made to have each kind of
// problem; then find and replace across contents with its preview.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { withApp, screenshot, toastShown } from './support/harness.mjs';

const KEYS = ['nameProblems', 'noAuthorship', 'noFamily', 'noVernacular', 'noMedia', 'emptyContent', 'mediaNoLicense', 'duplicateNames'];

// Two species that carry every problem between them, one complete species,
// and a media file without a licence.
async function fixture(server, page) {
  await server.ipc('project_create', { path: path.join(server.home, 'Laporan.tanakora'), title: 'Laporan', sample: false, blankColumns: false });
  const topics = await server.ipc('topics_list');
  const topic = topics.find((x) => x.title === 'Deskripsi')?.id ?? (await server.ipc('topic_save', { t: { id: 0, title: 'Deskripsi', fieldType: 'richtext' } }));
  const good = await server.ipc('taxon_create', { t: { scientificName: 'Rafflesia arnoldii', authorship: 'R.Br.', rank: 'species', family: 'Rafflesiaceae' }, hierarchy: false });
  await server.ipc('content_save', { taxonId: good, topicId: topic, html: '<p>Bunga besar berbau busuk.</p>' });
  await server.ipc('alt_name_save', { a: { id: 0, taxonId: good, name: 'Padma raksasa', nameType: 'vernacular', language: 'id' } });
  const bad = await server.ipc('taxon_create', { t: { scientificName: 'Hoya lacunosa', authorship: '', rank: 'species', family: '' }, hierarchy: false });
  await server.ipc('taxon_create', { t: { scientificName: 'Hoya lacunosa', authorship: 'Blume', rank: 'species', family: 'Apocynaceae' }, hierarchy: false });
  // Name checks come from the online services; their verdict is written
  // straight into the file here.
  execFileSync('sqlite3', [path.join(server.home, 'Laporan.tanakora', 'data.sqlite'), `UPDATE taxon SET name_check_status = 'synonym', name_check_source = 'gbif' WHERE id = ${bad}`]);
  const file = path.join(server.home, 'daun.txt');
  fs.writeFileSync(file, 'catatan lapangan');
  // The page opens it from the recent list, as a user would.
  await page.reload();
  await page.locator('.recent-open', { hasText: 'Laporan' }).click();
  await page.getByTestId('home').waitFor();
  await page.evaluate((p) => window.__tkFrame.runJob('media_import', { paths: [p] }, 'Media diimpor'), file);
  return { good, bad, topic };
}

test('reports: every quality list, its rows and the ad hoc match', async (t) => {
  await withApp(t, { coreOnly: true }, async ({ server, page }) => {
    await page.getByTestId('welcome').waitFor();
    const { good, bad } = await fixture(server, page);
    const report = await server.ipc('report_quality');
    for (const k of KEYS) assert.ok(report[k].length > 0, `the fixture has a row in ${k}`);

    await page.locator('[data-view="reports"]').click();
    const view = page.getByTestId('reports-view');
    for (const k of KEYS) await view.getByTestId(`card-${k}`).locator('.num').getByText(String(report[k].length), { exact: true }).waitFor();
    await screenshot(page, 'reports-1360x860');

    // A card opens its list; a name opens that taxon in the workspace.
    await view.getByTestId('card-noAuthorship').click();
    const list = view.getByTestId('report-list');
    await list.getByRole('heading', { name: 'Spesies tanpa author nama' }).waitFor();
    await list.getByRole('button', { name: 'Hoya lacunosa' }).click();
    await page.getByTestId('taxon-title').filter({ hasText: 'Hoya lacunosa' }).waitFor();
    assert.equal(await page.evaluate(() => window.__tkFrame.state.selectedTaxon), bad);
    await page.locator('[data-view="reports"]').click();
    await view.getByTestId('card-duplicateNames').click();
    await view.getByTestId('report-list').getByRole('button', { name: 'Hoya lacunosa' }).first().waitFor();
    await view.getByTestId('card-duplicateNames').click();
    assert.equal(await view.getByTestId('report-list').count(), 0, 'a second click closes it');

    // The ad hoc match: an exact vernacular, a typo, nothing.
    await view.getByLabel('Daftar nama').fill('Padma raksasa\n\nRafflesia arnoldi\nQuercus robur');
    await view.getByRole('button', { name: 'Cocokkan' }).click();
    const rows = view.getByTestId('adhoc-table').locator('tbody tr');
    await rows.nth(2).waitFor();
    assert.deepEqual(await rows.locator('td:nth-child(2)').allInnerTexts(), ['Cocok', 'Mirip', 'Tidak ada']);
    assert.match(await rows.nth(0).innerText(), /Padma raksasa · nama umum$/);
    assert.match(await rows.nth(1).innerText(), /Rafflesia arnoldii \(selisih 1\)/);
    await screenshot(page, 'reports-adhoc');
    await rows.nth(0).getByRole('button', { name: 'Padma raksasa' }).click();
    await page.getByTestId('taxon-title').filter({ hasText: 'Rafflesia arnoldii' }).waitFor();
    assert.equal(await page.evaluate(() => window.__tkFrame.state.selectedTaxon), good);
  });
});

test('reports at 720x480 keep their cards readable', async (t) => {
  await withApp(t, { coreOnly: true, width: 720, height: 480 }, async ({ server, page }) => {
    await page.getByTestId('welcome').waitFor();
    await fixture(server, page);
    await page.locator('[data-view="reports"]').click();
    await page.getByTestId('card-nameProblems').waitFor();
    const overflow = await page.getByTestId('reports-view').evaluate((el) => el.querySelector('.view-body').scrollWidth - el.querySelector('.view-body').clientWidth);
    assert.ok(overflow <= 0, `no sideways scrolling (${overflow}px)`);
    await screenshot(page, 'reports-720x480');
  });
});

test('find and replace across contents with a preview and the backup notice', async (t) => {
  await withApp(t, { coreOnly: true }, async ({ server, page }) => {
    await page.getByTestId('welcome').waitFor();
    const { good, topic } = await fixture(server, page);
    const other = await server.ipc('taxon_create', { t: { scientificName: 'Rafflesia patma', rank: 'species' }, hierarchy: false });
    await server.ipc('content_save', { taxonId: other, topicId: topic, html: '<p>Bau <b>busuk</b>, busuk sekali.</p>' });

    await page.locator('[data-view="reports"]').click();
    await page.getByRole('button', { name: 'Cari & ganti' }).click();
    const dlg = page.getByTestId('find-dialog');
    await dlg.getByText('Pencarian dilakukan pada teks isi, tidak mengubah tag HTML.').waitFor();
    await dlg.getByTestId('find-text').fill('busuk');
    await dlg.getByTestId('find-text').press('Enter');
    const hits = dlg.getByTestId('find-hits').locator('tbody tr');
    await hits.nth(1).waitFor();
    await dlg.getByTestId('find-foot').getByText('2 isi ditemukan · 2 dipilih').waitFor();
    const patma = hits.filter({ hasText: 'Rafflesia patma' });
    assert.equal(await patma.locator('td').nth(4).innerText(), '2');

    // Only the second hit is replaced.
    await hits.filter({ hasText: 'Rafflesia arnoldii' }).getByRole('checkbox').uncheck();
    await dlg.getByTestId('find-foot').getByText('2 isi ditemukan · 1 dipilih').waitFor();
    await dlg.getByTestId('replace-text').fill('menyengat');
    await dlg.getByRole('button', { name: 'Ganti yang dipilih' }).click();
    const confirm = page.getByTestId('confirm-dialog');
    await confirm.getByRole('heading', { name: 'Ganti teks?' }).waitFor();
    assert.equal(
      await confirm.locator('.dialog-message').innerText(),
      '"busuk" akan diganti dengan "menyengat" pada 1 isi topik.\nCadangan otomatis dibuat sebelumnya, dan versi lama tersimpan di Riwayat.',
    );
    await screenshot(page, 'find-replace');
    await confirm.getByRole('button', { name: 'Ganti' }).click();
    await toastShown(page, '1 isi topik diperbarui');
    await dlg.getByTestId('find-foot').getByText('1 isi ditemukan · 1 dipilih').waitFor();

    const html = (id) => server.ipc('taxon_get', { id }).then((d) => d.contents.find((c) => c.topicId === topic).html);
    assert.equal(await html(other), '<p>Bau <b>menyengat</b>, menyengat sekali.</p>');
    assert.equal(await html(good), '<p>Bunga besar berbau busuk.</p>');
    const backups = fs.readdirSync(path.join(server.home, 'Laporan.tanakora', 'backup'));
    assert.ok(backups.length > 0, 'a backup was taken first');
  });
});
