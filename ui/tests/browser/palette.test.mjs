// The palette shows the answer to the newest query only, even when an older
// search answers after it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { withApp, nextFrames } from './support/harness.mjs';

test('a late answer to an older query does not replace the newer one', async (t) => {
  const opts = { dialogPath: (home) => path.join(home, 'Palet.tanakora'), env: { TK_STUB_SLOW_SHORT_SEARCH: '1' }, stubOnly: true };
  await withApp(t, opts, async ({ page }) => {
    await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
    await page.getByTestId('home').waitFor();
    await page.keyboard.press('Control+k');
    const palette = page.getByTestId('palette');
    await palette.waitFor();
    const entities = palette.locator('.palette-row[data-kind="entity"]');

    // The stand-in answers "pa" late; "pat" is typed once that search has
    // gone out, and the rows are read again once its answer has come in.
    const isSearch = (text) => (r) => r.url().endsWith('/ipc/global_search') && JSON.parse(r.postData() ?? '{}').text === text;
    const slowAsked = page.waitForRequest(isSearch('pa'));
    const slowAnswered = page.waitForResponse((r) => isSearch('pa')(r.request()));
    await page.keyboard.type('pa');
    await slowAsked;
    await page.keyboard.type('t');
    await entities.first().waitFor();
    assert.match(await entities.first().innerText(), /Rafflesia patma/);
    const n = await entities.count();
    await (await slowAnswered).finished();
    await nextFrames(page);
    assert.equal(await entities.count(), n);
    assert.match(await entities.first().innerText(), /patma/);

    // Tab walks the groups and wraps from the last back to the first row.
    await page.keyboard.press('Control+a');
    await page.keyboard.type('sumatra');
    await palette.locator('.palette-row[data-kind="content"]').first().waitFor();
    const selectedKind = () => palette.locator('.palette-row.selected').getAttribute('data-kind');
    assert.equal(await selectedKind(), 'entity');
    await page.keyboard.press('Tab');
    assert.equal(await selectedKind(), 'content');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await selectedKind(), 'entity');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.equal(await selectedKind(), 'entity', 'from the last group back to the first row');

    // Nothing in the project but no search rows: the no-match line.
    await page.keyboard.press('Control+a');
    await page.keyboard.type('pintasan');
    await palette.getByText('Tidak ada entitas, isi, topik, atau media yang cocok dengan “pintasan”.').waitFor();
    assert.equal(await palette.locator('.palette-row[data-kind="command"]').innerText(), 'Pintasan keyboard\nCtrl+/');
    await page.keyboard.press('Enter');
    await page.getByTestId('shortcuts-dialog').waitFor();
  });
});
