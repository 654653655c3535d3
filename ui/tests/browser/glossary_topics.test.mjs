// The glossary and the topics view against the real core: a set, a term, an
// alias; bulk topics, a subset and the delete question.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { withApp, screenshot, toastShown, until } from './support/harness.mjs';

async function openSample(page) {
  await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
  await page.getByTestId('home').waitFor();
}

async function answerPrompt(page, title, text) {
  const dlg = page.getByTestId('confirm-dialog');
  await dlg.getByRole('heading', { name: title }).waitFor();
  await dlg.locator('input, textarea').fill(text);
  await dlg.locator('.modal-foot .btn.primary').click();
  await dlg.waitFor({ state: 'detached' });
}

for (const size of [
  { width: 1360, height: 860 },
  { width: 720, height: 480 },
]) {
  const tag = `${size.width}x${size.height}`;
  test(`glossary: a set, a term with a definition and an alias at ${tag}`, async (t) => {
    await withApp(
      t,
      { dialogPath: (home) => path.join(home, 'Glosarium.tanakora'), coreOnly: true, ...size },
      async ({ server, page }) => {
        await openSample(page);
        await page.locator('[data-view="glossary"]').click();
        const view = page.getByTestId('glossary-view');
        await view.waitFor();
        await view.getByText('Pilih atau tambah istilah glosarium.').waitFor();

        await view.getByRole('button', { name: 'Set baru' }).click();
        await answerPrompt(page, 'Set glosarium baru', 'Morfologi bunga');
        // The prompt closes before the save is answered.
        await view.getByRole('option', { name: /Morfologi bunga/ }).waitFor({ state: 'attached' });
        const set = (await server.ipc('glossary_sets')).find((s) => s.name === 'Morfologi bunga');
        assert.ok(set);
        await page.waitForFunction(
          (sid) => document.querySelector('[data-testid="gl-set"]')?.value === String(sid),
          set.id,
        );
        await view.getByText('Belum ada istilah.').waitFor();

        await view.getByRole('button', { name: 'Istilah' }).click();
        await answerPrompt(page, 'Istilah baru', 'Perigon');
        await view.getByRole('heading', { name: 'Perigon' }).waitFor();
        const def = view.getByTestId('gl-definition').locator('[contenteditable]');
        await def.click();
        await page.keyboard.type('Daun tenda bunga yang tidak terbedakan menjadi kelopak dan mahkota.');
        await view.getByLabel('Istilah', { exact: true }).click(); // leaving the editor hands the text over
        await view.getByTestId('gl-term').filter({ hasText: 'Daun tenda bunga' }).waitFor();

        await view.getByRole('button', { name: 'Istilah' }).click();
        await answerPrompt(page, 'Istilah baru', 'Tenda bunga');
        await view.getByRole('heading', { name: 'Tenda bunga' }).waitFor();
        await view.getByTestId('gl-alias').selectOption({ label: 'Perigon' });
        await view.getByTestId('gl-term').filter({ hasText: '→ Perigon' }).waitFor();
        // An alias has no definition of its own.
        assert.equal(await view.getByTestId('gl-definition').count(), 0);
        await view.getByText('Kecualikan dari ekspor').click();

        const terms = await server.ipc('glossary_terms', { setId: set.id, text: '' });
        const main = terms.find((x) => x.term === 'Perigon');
        const alias = terms.find((x) => x.term === 'Tenda bunga');
        assert.match(main.definition, /^<p>Daun tenda bunga yang tidak terbedakan menjadi kelopak dan mahkota\.<\/p>$/);
        assert.equal(alias.aliasOf, main.id);
        await until(
          page,
          async (sid) =>
            (await window.__tkFrame.invoke('glossary_terms', { setId: sid, text: '' })).some(
              (x) => x.term === 'Tenda bunga' && x.excluded,
            ),
          set.id,
        );
        await page.getByRole('option', { name: /Morfologi bunga \(2\)/ }).waitFor({ state: 'attached' });
        await screenshot(page, `glossary-${tag}`);
      },
    );
  });
}

test('topics view: bulk topics, the delete question, a subset', async (t) => {
  await withApp(
    t,
    { dialogPath: (home) => path.join(home, 'Topik.tanakora'), coreOnly: true },
    async ({ server, page }) => {
      await openSample(page);
      await page.locator('[data-view="topics"]').click();
      const view = page.getByTestId('topics-view');
      await view.getByTestId('topic-row').first().waitFor();
      const before = (await server.ipc('topics_list')).length;
      // Each row's line under the title: group, kind and Darwin Core term
      // set apart alike, or without the term when there is none.
      const described = (await server.ipc('topics_list')).find((x) => x.title === 'Deskripsi');
      const sub = view.getByTestId('topic-row').filter({ hasText: 'Deskripsi' }).locator('.sub');
      assert.equal((await sub.textContent()).trim(), `${described.groupName} · Teks kaya · dwc:${described.dwcTerm}`);

      await view.getByRole('button', { name: 'Tambah banyak' }).click();
      await answerPrompt(page, 'Tambah banyak topik', 'Tinggi maksimum\n\n  Lokasi tipe  ');
      await toastShown(page, '2 topik ditambahkan');
      const topics = await server.ipc('topics_list');
      assert.equal(topics.length, before + 2);
      assert.ok(topics.some((x) => x.title === 'Lokasi tipe'));

      const filled = topics.find((x) => x.filledCount > 0);
      await view
        .getByTestId('topic-row')
        .filter({ hasText: filled.title })
        .getByRole('button', { name: 'Hapus' })
        .click();
      const dlg = page.getByTestId('confirm-dialog');
      await dlg.getByText(`Hapus topik "${filled.title}"?`).waitFor();
      await dlg.getByText(`Isi topik ini pada ${filled.filledCount} entitas akan dihapus.`, { exact: false }).waitFor();
      await dlg.getByRole('button', { name: 'Batal' }).click();
      assert.equal((await server.ipc('topics_list')).length, before + 2, 'no is no');

      await view.getByRole('tab', { name: /Subset/ }).click();
      await view.getByRole('button', { name: 'Subset baru' }).click();
      const sd = page.getByTestId('subset-dialog');
      await sd.getByRole('button', { name: 'Simpan' }).isDisabled();
      await sd.getByLabel('Nama').fill('Tumbuhan parasit');
      await sd.getByRole('button', { name: '#7c3aed' }).click();
      await sd.getByRole('button', { name: 'Simpan' }).click();
      await view.getByTestId('subset-row').filter({ hasText: 'Tumbuhan parasit' }).getByText('0 entitas').waitFor();
      const subset = (await server.ipc('subsets_list')).find((s) => s.name === 'Tumbuhan parasit');
      assert.equal(subset.color, '#7c3aed');
      await screenshot(page, 'topics');
    },
  );
});
