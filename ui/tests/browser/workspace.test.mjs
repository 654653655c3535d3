// The taxon workspace on the sample project, against the real core: the
// list and its filter, a topic's content written in the editor and saved,
// its version in the history and the restore; quick add, the add dialog,
// a move by drag and drop in the tree, and the trash and back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { withApp, screenshot, toastShown, pickTaxon, until } from './support/harness.mjs';

async function openWorkspace(page) {
  await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
  await page.getByTestId('home').waitFor();
  await page.locator('[data-view="taxa"]').click();
  await page.getByTestId('workspace').waitFor();
  await page.getByTestId('ws-row').first().waitFor();
}

const pick = pickTaxon;

for (const size of [
  { width: 1360, height: 860 },
  { width: 720, height: 480 },
]) {
  const tag = `${size.width}x${size.height}`;
  test(`workspace: filter, edit a topic, history and restore at ${tag}`, async (t) => {
    await withApp(
      t,
      { dialogPath: (home) => path.join(home, 'Ruang.tanakora'), coreOnly: true, ...size },
      async ({ server, page }) => {
        await openWorkspace(page);
        const all = (await server.ipc('taxa_list', { q: { sort: 'name', offset: 0, limit: 1 } })).total;
        await page.getByTestId('ws-count').getByText(`${all} entitas`, { exact: true }).waitFor();

        // The filter row: only families.
        await page.getByRole('button', { name: 'Filter & urutan' }).click();
        await page.getByTestId('ws-filters').getByLabel('Peringkat').selectOption('family');
        const families = (await server.ipc('taxa_list', { q: { rank: 'family', sort: 'name', offset: 0, limit: 1 } }))
          .total;
        await page.getByTestId('ws-count').getByText(`${families} entitas`, { exact: true }).waitFor();
        assert.ok(families < all);
        await page.getByTestId('ws-filters').getByLabel('Peringkat').selectOption('');
        await page.getByRole('button', { name: 'Filter & urutan' }).click();

        const id = await pick(page, 'Rafflesia arnoldii');
        const topics = await server.ipc('topics_list');
        const topic = topics.find((x) => x.fieldType === 'richtext' || x.fieldType === '');
        await page.getByTestId('ws-topic').filter({ hasText: topic.title }).click();
        const editor = page.getByTestId(`editor-${topic.id}`).locator('[contenteditable]');
        await editor.waitFor();
        if (size.width === 1360) await screenshot(page, `workspace-${tag}`);

        const before = (await server.ipc('taxon_get', { id })).contents.find((c) => c.topicId === topic.id)?.html ?? '';
        await editor.click();
        await page.keyboard.press('Control+End');
        await page.keyboard.press('Enter');
        await page.keyboard.type('Mekar hanya lima sampai tujuh hari.');
        // The toolbar shows while the editor has the focus.
        await page.getByRole('button', { name: /^Tebal/ }).waitFor();
        // Typing on a busy machine may pause longer than the editor's delay
        // and hand over part of the sentence first: wait for the whole of it.
        await until(
          page,
          async ([tid, tp]) =>
            /Mekar hanya lima sampai tujuh hari\.<\/p>$/.test(
              (await window.__tkFrame.invoke('taxon_get', { id: tid })).contents.find((c) => c.topicId === tp)?.html ??
                '',
            ),
          [id, topic.id],
          { polling: 200 },
        );
        await page.getByTestId('save-status').getByText('Tersimpan').waitFor();
        const saved = (await server.ipc('taxon_get', { id })).contents.find((c) => c.topicId === topic.id).html;
        assert.match(saved, /Mekar hanya lima sampai tujuh hari\.<\/p>$/);

        // Switching taxa within the editor's delay still saves for the first.
        await page.keyboard.type(' Baunya busuk.');
        await pick(page, 'Nepenthes ampullaria');
        await until(
          page,
          async ([tid, tp]) =>
            (
              (await window.__tkFrame.invoke('taxon_get', { id: tid })).contents.find((c) => c.topicId === tp)?.html ??
              ''
            ).includes('Baunya busuk.'),
          [id, topic.id],
        );

        // History: the earlier text is a version; restoring brings it back.
        await pick(page, 'Rafflesia arnoldii');
        await page.getByRole('tab', { name: /Riwayat/ }).click();
        const history = page.getByTestId('history');
        const versions = (await server.ipc('content_history', { taxonId: id })).filter((v) => v.topicId === topic.id);
        assert.ok(versions.length > 0, 'a version was kept');
        const card = history.getByTestId('version').filter({ hasText: topic.title }).first();
        await card.waitFor();
        if (size.width === 1360) await screenshot(page, `taxon-page-history-${tag}`);
        await card.getByRole('button', { name: 'Pulihkan' }).click();
        const dlg = page.getByTestId('confirm-dialog');
        await dlg.getByText(`Pulihkan "${topic.title}"?`).waitFor();
        await dlg
          .getByText(/Isi topik akan dikembalikan ke versi .+\. Isi saat ini tetap tersimpan di riwayat\./)
          .waitFor();
        await dlg.getByRole('button', { name: 'Pulihkan' }).click();
        await toastShown(page, 'Versi dipulihkan');
        const now = (await server.ipc('taxon_get', { id })).contents.find((c) => c.topicId === topic.id)?.html ?? '';
        assert.equal(now, versions[0].html);
        assert.notEqual(now, saved);
        void before;
        if (size.width !== 1360) await screenshot(page, `workspace-${tag}`);
      },
    );
  });
}

test('workspace: quick add, add dialog, drag in the tree, trash and restore', async (t) => {
  await withApp(
    t,
    { dialogPath: (home) => path.join(home, 'Tambah.tanakora'), coreOnly: true },
    async ({ server, page }) => {
      await openWorkspace(page);

      // Quick add of a binomial with authorship builds its genus and family.
      const quick = page.getByTestId('ws-quick-add');
      await quick.fill('Nepenthes rafflesiana Jack');
      await quick.press('Enter');
      await page.getByTestId('taxon-title').filter({ hasText: 'Nepenthes rafflesiana' }).waitFor();
      assert.equal(await quick.inputValue(), '');
      const created = (
        await server.ipc('taxa_list', { q: { text: 'Nepenthes rafflesiana', sort: 'name', offset: 0, limit: 5 } })
      ).rows[0];
      assert.equal(created.authorship, 'Jack');
      const genus = (
        await server.ipc('taxa_list', { q: { text: 'Nepenthes', rank: 'genus', sort: 'name', offset: 0, limit: 5 } })
      ).rows.find((r) => r.scientificName === 'Nepenthes');
      assert.equal(
        (await server.ipc('taxon_get', { id: created.id })).taxon.parentId,
        genus.id,
        'placed under its genus',
      );

      // Text the parser cannot split: a species of that exact text, no hierarchy.
      await quick.fill('sp. nov. A');
      await quick.press('Enter');
      await page.getByTestId('taxon-title').filter({ hasText: 'sp. nov. A' }).waitFor();
      const odd = await server.ipc('taxon_get', {
        id: await page.evaluate(() => window.__tkFrame.state.selectedTaxon),
      });
      assert.deepEqual([odd.taxon.scientificName, odd.taxon.rank, odd.taxon.parentId], ['sp. nov. A', 'species', null]);

      // The add dialog with a common name.
      await page.getByRole('button', { name: 'Tambah banyak sekaligus' }).click();
      const dlg = page.getByTestId('add-dialog');
      await dlg.getByTestId('add-name').fill('Amorphophallus gigas Teijsm. & Binn.');
      await dlg.getByText('author: Teijsm. & Binn.').waitFor();
      await dlg.getByLabel('Nama umum (Indonesia)').fill('Suweg raksasa');
      await dlg.getByRole('button', { name: 'Tambah', exact: true }).click();
      await toastShown(page, 'Entitas ditambahkan');
      await page.getByTestId('taxon-title').filter({ hasText: 'Amorphophallus gigas' }).waitFor();
      const gigasId = await page.evaluate(() => window.__tkFrame.state.selectedTaxon);
      const gigas = await server.ipc('taxon_get', { id: gigasId });
      assert.equal(gigas.altNames[0].name, 'Suweg raksasa');
      assert.equal(gigas.altNames[0].language, 'id');

      // Many at once; the one already there is counted apart.
      await page.getByRole('button', { name: 'Tambah banyak sekaligus' }).click();
      await dlg.getByRole('tab', { name: 'Banyak sekaligus' }).click();
      await dlg.getByTestId('add-many').fill('Hoya kerrii\n\nHoya carnosa\nAmorphophallus gigas');
      await dlg.getByRole('button', { name: 'Tambah semua' }).click();
      await toastShown(page, '2 entitas ditambahkan, 1 sudah ada');

      // Drag "sp. nov. A" onto the genus Nepenthes in the tree.
      await page.getByRole('button', { name: 'Tampilkan hierarki' }).click();
      const tree = page.getByTestId('ws-tree');
      await tree.waitFor();
      const node = (name) => tree.getByTestId('tree-node').filter({ hasText: name }).first();
      for (const open of ['Plantae', 'Nepenthaceae']) {
        await node(open).waitFor();
        await node(open).locator('.twisty').click();
      }
      await node('Nepenthes').waitFor();
      await node('sp. nov. A').dragTo(node('Nepenthes'));
      await until(
        page,
        async (tid) => (await window.__tkFrame.invoke('taxon_get', { id: tid })).taxon.parentId !== null,
        odd.taxon.id,
      );
      assert.equal((await server.ipc('taxon_get', { id: odd.taxon.id })).taxon.parentId, genus.id);
      await screenshot(page, 'workspace-tree');
      await page.getByRole('button', { name: 'Tampilkan daftar' }).click();

      // The properties form: edits wait in the form; "Batalkan" drops them,
      // Ctrl+S saves them.
      await pick(page, 'Hoya carnosa');
      const props = page.getByTestId('props-form');
      const author = props.getByLabel('Author', { exact: true });
      await author.fill('R.Br.');
      await page.getByTestId('unsaved-bar').getByRole('button', { name: 'Batalkan' }).click();
      assert.equal(await author.inputValue(), '');
      await author.fill('(L.f.) R.Br.');
      await page.getByTestId('unsaved-bar').waitFor();
      await page.getByTestId('ws-list').focus();
      await page.keyboard.press('Control+s');
      await toastShown(page, 'Data entitas disimpan');
      await page.getByTestId('unsaved-bar').waitFor({ state: 'detached' });
      const carnosa = await page.evaluate(() => window.__tkFrame.state.selectedTaxon);
      assert.equal((await server.ipc('taxon_get', { id: carnosa })).taxon.authorship, '(L.f.) R.Br.');

      // Trash from the page, then restore from the trash screen.
      await pick(page, 'Hoya kerrii');
      await page.getByRole('button', { name: 'Hapus entitas' }).click();
      const confirm = page.getByTestId('confirm-dialog');
      await confirm.getByText('Hapus Hoya kerrii?').waitFor();
      await confirm.getByRole('button', { name: 'Hapus' }).click();
      await toastShown(page, 'Hoya kerrii dipindah ke Sampah');
      await page.getByText('Pilih entitas di panel kiri').waitFor();
      await page.locator('[data-view="trash"]').click();
      const row = page.getByTestId('trash-row').filter({ hasText: 'Hoya kerrii' });
      await row.getByText(/^Dihapus /).waitFor();
      await screenshot(page, 'trash');
      await row.getByRole('button', { name: 'Pulihkan' }).click();
      await toastShown(page, '1 entitas dipulihkan');
      await page.getByText('Sampah kosong.').waitFor();
      assert.equal((await server.ipc('trash_list')).length, 0);
    },
  );
});

// A name corrected in the properties carries the genus and epithets it gave
// along, and says so; a content written for one more taxon counts in the
// workspace's topic list at once, as it does on the topics screen.
test('workspace: a renamed taxon takes its name parts, a saved content counts', async (t) => {
  await withApp(
    t,
    { dialogPath: (home) => path.join(home, 'Nama.tanakora'), coreOnly: true },
    async ({ server, page }) => {
      await openWorkspace(page);
      const quick = page.getByTestId('ws-quick-add');
      await quick.fill('Bulb0phyllum papuana');
      await quick.press('Enter');
      await page.getByTestId('taxon-title').filter({ hasText: 'Bulb0phyllum papuana' }).waitFor();
      const id = await page.evaluate(() => window.__tkFrame.state.selectedTaxon);

      const props = page.getByTestId('props-form');
      assert.equal(await props.getByLabel('Genus', { exact: true }).inputValue(), 'Bulb0phyllum');
      await props.getByLabel('Nama ilmiah', { exact: true }).fill('Bulbophyllum papuanum');
      await page.getByTestId('unsaved-bar').getByRole('button', { name: 'Simpan' }).click();
      const said = await toastShown(page, 'Data entitas disimpan', { kind: 'warn' });
      assert.match(said, /genus "Bulb0phyllum" → "Bulbophyllum"/);
      assert.match(said, /epitet spesies "papuana" → "papuanum"/);
      const stored = (await server.ipc('taxon_get', { id })).taxon;
      assert.deepEqual(
        [stored.scientificName, stored.genus, stored.specificEpithet],
        ['Bulbophyllum papuanum', 'Bulbophyllum', 'papuanum'],
      );
      assert.equal(await props.getByLabel('Genus', { exact: true }).inputValue(), 'Bulbophyllum');

      // The first content of this taxon in a topic: the topic's count beside it grows.
      const topics = await server.ipc('topics_list');
      const topic = topics.find((x) => x.fieldType === 'richtext' || x.fieldType === '');
      const row = page.getByTestId('ws-topic').filter({ hasText: topic.title });
      const count = row.locator('.count');
      assert.equal(await count.innerText(), topic.filledCount ? String(topic.filledCount) : '');
      await row.click();
      const editor = page.getByTestId(`editor-${topic.id}`).locator('[contenteditable]');
      await editor.click();
      await page.keyboard.type('Epifit di hutan pegunungan.');
      await page.getByTestId('save-status').getByText('Tersimpan').waitFor();
      const after = (await server.ipc('topics_list')).find((x) => x.id === topic.id).filledCount;
      assert.equal(after, topic.filledCount + 1);
      await count.getByText(String(after), { exact: true }).waitFor();
    },
  );
});
