// Text typed a moment before the page is left: the editor saves only after
// a pause in the typing, so a reload or a project closed at once must still
// hand the text to the core, and a save the core refuses while a project is
// being left is told, with the project kept open until the user decides.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { withApp, pickTaxon, until } from './support/harness.mjs';

async function typeInTopic(page, server, text) {
  await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
  await page.getByTestId('home').waitFor();
  await page.locator('[data-view="taxa"]').click();
  await page.getByTestId('ws-row').first().waitFor();
  const id = await pickTaxon(page, 'Nepenthes ampullaria');
  const topics = await server.ipc('topics_list');
  const topic = topics.find((x) => x.fieldType === 'richtext' || x.fieldType === '');
  await page.getByTestId('ws-topic').filter({ hasText: topic.title }).click();
  const editor = page.getByTestId(`editor-${topic.id}`).locator('[contenteditable="true"]');
  await editor.click();
  await page.keyboard.press('Control+End');
  // One input event: well inside the editor's pause before it saves.
  await page.keyboard.insertText(text);
  return { id, topic };
}

const stored = async (server, id, topicId) =>
  (await server.ipc('taxon_get', { id })).contents.find((c) => c.topicId === topicId)?.html ?? '';

test('text typed just before a reload is stored', async (t) => {
  await withApp(
    t,
    { dialogPath: (home) => path.join(home, 'Muat.tanakora'), coreOnly: true },
    async ({ server, page }) => {
      const typed = ' Diketik tepat sebelum muat ulang';
      const { id, topic } = await typeInTopic(page, server, typed);
      await page.reload();
      // The save was sent as the page went and reaches the core meanwhile.
      for (let i = 0; !(await stored(server, id, topic.id)).includes(typed.trim()); i++) {
        assert.ok(i < 2400, 'the text typed before the reload never reached the core');
        await page.waitForTimeout(50);
      }
    },
  );
});

test('a save the core refuses while the project closes keeps the project open until the user decides', async (t) => {
  await withApp(
    t,
    { dialogPath: (home) => path.join(home, 'Tolak.tanakora'), coreOnly: true },
    async ({ server, page }) => {
      await page.route('**/ipc/content_save', (route) =>
        route.fulfill({
          status: 500,
          contentType: 'application/json',
          body: JSON.stringify({ error: 'Basis data sedang dipakai program lain' }),
        }),
      );
      const { id, topic } = await typeInTopic(page, server, ' Tidak boleh hilang diam-diam');
      const before = await stored(server, id, topic.id);
      const closing = page.evaluate(() => window.__tkFrame.menu('project-close'));
      const dlg = page.getByTestId('confirm-dialog');
      await dlg.getByRole('heading', { name: 'Suntingan belum tersimpan' }).waitFor();
      assert.match(await dlg.innerText(), /Basis data sedang dipakai program lain/);
      await dlg.getByRole('button', { name: 'Batal' }).click();
      await closing;
      await until(page, () => window.__tkFrame.state.project !== null);
      assert.equal(await stored(server, id, topic.id), before);

      // With the core answering again, the close stores the text and goes.
      const projectPath = await page.evaluate(() => window.__tkFrame.state.project.path);
      await page.unroute('**/ipc/content_save');
      await page.evaluate(() => window.__tkFrame.menu('project-close'));
      await until(page, () => window.__tkFrame.state.project === null);
      await server.ipc('project_open', { path: projectPath });
      assert.match(await stored(server, id, topic.id), /Tidak boleh hilang diam-diam/);
    },
  );
});
