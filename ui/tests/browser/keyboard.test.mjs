// The lists reached by the keyboard as a desktop user expects: each is one
// Tab stop with the arrows inside, and a search field hands its results to
// ↓ and Enter. On the sample project through the real core.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { withApp, stillPicture, toastShown } from './support/harness.mjs';

// What has the focus: its role, its accessible text and its test id.
function focused(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    return {
      role: el?.getAttribute('role') ?? el?.tagName.toLowerCase() ?? '',
      text: (el?.getAttribute('aria-label') || el?.textContent || '').trim().replace(/\s+/g, ' '),
      testid: el?.getAttribute('data-testid') ?? '',
    };
  });
}

async function openSample(page) {
  await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
  await page.getByTestId('home').waitFor();
}

const go = (page, view) => page.evaluate((v) => (window.__tkFrame.state.view = v), view);

test('keyboard: the lists are one Tab stop, and searches hand their results to ↓ and Enter', async (t) => {
  await withApp(
    t,
    { coreOnly: true, dialogPath: (home) => path.join(home, 'Papan.tanakora') },
    async ({ server, page }) => {
      await openSample(page);
      // Two photos, so the media screen lists them and the bulk panel shows.
      const photos = [
        ['merah', 'red'],
        ['biru', 'blue'],
      ].map(([name, c]) => stillPicture(path.join(server.home, `${name}.png`), `color=c=${c}:s=64x48`));
      await page.evaluate(async (paths) => {
        const f = window.__tkFrame;
        await f.awaitJob(f.invoke('media_import', { paths, categoryId: null, link: null }));
      }, photos);

      // ---- the media screen's species ----
      await go(page, 'media');
      const left = page.getByTestId('media-left');
      const folders = left.getByTestId('media-folder');
      await folders.first().waitFor();
      // An entry reads its name, then its count.
      const nameOf = (text) => text.replace(/[\d.]+$/, '').trim();
      const names = (await folders.allTextContents()).map(nameOf);
      const at = async () => {
        const f = await focused(page);
        return f.testid === 'media-folder' ? nameOf(f.text) : `${f.role}: ${f.text}`;
      };
      assert.ok(names.length > 3, `species listed: ${names}`);
      const search = left.getByLabel('Cari entitas…');
      await search.focus();
      // From the search: the "berisi" box, the list once, then the tools.
      await page.keyboard.press('Tab');
      await page.keyboard.press('Tab');
      assert.equal(await at(), names[0]);
      await page.keyboard.press('Tab');
      assert.equal((await focused(page)).text, 'Tautkan otomatis');
      // ↓ from the search reaches the species; the arrows walk them.
      await search.focus();
      await page.keyboard.press('ArrowDown');
      assert.equal(await at(), names[0]);
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowUp');
      assert.equal(await at(), names[1]);
      await page.keyboard.press('End');
      assert.equal(await at(), names.at(-1));
      await page.keyboard.press('Home');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Enter');
      await page.locator('.folder-badge').getByText(names[1]).waitFor();
      // Leaving and coming back lands on the species last reached, not the first.
      await page.keyboard.press('Tab');
      await page.keyboard.press('Shift+Tab');
      assert.equal(await at(), names[1]);
      await page.getByRole('button', { name: 'Tutup folder' }).click();
      // Enter in the search opens the first match of what was just typed.
      await search.fill('Pongo abe');
      await page.keyboard.press('Enter');
      await page.locator('.folder-badge').getByText('Pongo abelii').waitFor();
      await page.getByRole('button', { name: 'Tutup folder' }).click();
      await search.fill('');

      // ---- the bulk panel's taxon search (a combobox) ----
      await page.getByTestId('media-card').first().waitFor();
      await page.getByRole('button', { name: 'Pilih semua', exact: true }).click();
      const bulk = page.getByTestId('media-bulk');
      const pick = bulk.getByRole('combobox', { name: 'Cari entitas…' });
      await pick.fill('Rafflesia');
      const options = bulk.getByRole('listbox', { name: 'Hasil pencarian' }).getByRole('option');
      await options.first().waitFor();
      assert.ok((await options.count()) >= 2);
      for (const key of ['ArrowDown', 'ArrowDown', 'ArrowUp', 'ArrowDown']) await page.keyboard.press(key);
      const active = await pick.getAttribute('aria-activedescendant');
      const option = page.locator(`#${active}`);
      assert.equal(await option.getAttribute('aria-selected'), 'true');
      assert.equal(active, await options.nth(1).getAttribute('id'));
      const want = (await option.locator('i').textContent()).trim();
      await page.keyboard.press('Enter');
      assert.equal(await options.count(), 0);
      const chosen = await pick.inputValue();
      assert.equal(chosen, want);
      await bulk.getByRole('button', { name: 'Tautkan' }).click();
      await toastShown(page, `2 media ditautkan ke ${chosen}`);
      // Escape closes the matches and leaves the text.
      await pick.fill('Nepenthes');
      await options.first().waitFor();
      await page.keyboard.press('Escape');
      assert.equal(await options.count(), 0);
      assert.equal(await pick.inputValue(), 'Nepenthes');

      // ---- the workspace's "Cari entitas" ----
      await go(page, 'taxa');
      const wsSearch = page.getByTestId('ws-search');
      await wsSearch.fill('Varanus komo');
      await page.keyboard.press('ArrowDown');
      await page.getByTestId('taxon-title').filter({ hasText: 'Varanus komodoensis' }).waitFor();
      assert.equal((await focused(page)).testid, 'ws-list');
      const row = await page.getByTestId('ws-list').getAttribute('aria-activedescendant');
      assert.match(await page.locator(`#${row}`).textContent(), /Varanus komodoensis/);
      await wsSearch.fill('Tectona gra');
      await page.keyboard.press('Enter');
      await page.getByTestId('taxon-title').filter({ hasText: 'Tectona grandis' }).waitFor();
      assert.equal((await focused(page)).testid, 'ws-search');

      // The tabs under the taxon: one Tab stop, the arrows show the next.
      const bottom = page.getByTestId('ws-bottom');
      await bottom.getByRole('tab', { name: /^Media/ }).click();
      await page.keyboard.press('ArrowLeft');
      await bottom.getByRole('tab', { name: 'Riwayat', selected: true }).waitFor();
      await page.getByTestId('history').waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'Riwayat');
      await page.keyboard.press('ArrowRight');
      await bottom.getByRole('tab', { name: /^Media/, selected: true }).waitFor();
      assert.equal(await bottom.locator('[role="tab"][tabindex="0"]').count(), 1);

      // ---- the export format cards (a radio group) ----
      await go(page, 'export');
      const group = page.getByRole('radiogroup', { name: 'Format ekspor' });
      const checked = group.locator('[aria-checked="true"]');
      await checked.waitFor();
      const formats = await group.getByRole('radio').evaluateAll((rs) => rs.map((r) => r.dataset.format));
      assert.equal(formats.length, 9);
      await group.getByRole('radio').first().click();
      const format = () => checked.getAttribute('data-format');
      const cases = [
        ['ArrowRight', formats[1]],
        ['ArrowDown', formats[2]],
        ['ArrowLeft', formats[1]],
        ['ArrowUp', formats[0]],
        // Round the ends, as radio groups go.
        ['ArrowUp', formats[8]],
        ['ArrowRight', formats[0]],
        ['End', formats[8]],
        ['Home', formats[0]],
      ];
      for (const [key, want] of cases) {
        await page.keyboard.press(key);
        assert.equal(await format(), want, key);
        assert.equal(await page.evaluate(() => document.activeElement?.dataset.format), want, `focus after ${key}`);
      }
      await page.keyboard.press('ArrowRight');
      // One Tab stop: out of the group, and back onto the chosen card.
      await page.keyboard.press('Tab');
      assert.notEqual((await focused(page)).role, 'radio');
      await page.keyboard.press('Shift+Tab');
      assert.equal(await page.evaluate(() => document.activeElement?.dataset.format), formats[1]);
      assert.equal(await group.locator('[tabindex="0"]').count(), 1);
    },
  );
});
