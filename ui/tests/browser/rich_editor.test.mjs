// The rich-text editor on a topic of the sample project, against the real
// core: Word's pasted markup kept to the editor's elements, the toolbar's
// actions and prompts, the save and the way back, and stored HTML that
// carries a script shown without it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { withApp, screenshot, pickTaxon, until } from './support/harness.mjs';

const WORD_HTML =
  '<html xmlns:o="urn:schemas-microsoft-com:office:office"><head><meta charset="utf-8"><style>p.MsoNormal{margin:0}</style></head><body>' +
  '<!--StartFragment--><p class="MsoNormal" style="margin:0cm" lang="id"><span style="font-size:12pt;font-family:Calibri"><b>Bunga</b> raksasa tanpa <i>daun</i><o:p></o:p></span></p>' +
  '<p class="MsoNormal"><o:p>&nbsp;</o:p></p>' +
  '<h1 style="color:red">Judul besar</h1>' +
  '<p><font face="Arial" color="red">parasit</font> pada <u>Tetrastigma</u> <a href="https://contoh.org/r" target="_blank" class="x">sumber</a></p>' +
  '<!--EndFragment--></body></html>';

async function openTopic(page, server, name) {
  await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
  await page.getByTestId('home').waitFor();
  await page.locator('[data-view="taxa"]').click();
  await page.getByTestId('ws-row').first().waitFor();
  const id = await pickTaxon(page, name);
  const topics = await server.ipc('topics_list');
  const topic = topics.find((x) => x.fieldType === 'richtext' || x.fieldType === '');
  await page.getByTestId('ws-topic').filter({ hasText: topic.title }).click();
  const editor = page.getByTestId(`editor-${topic.id}`).locator('[contenteditable="true"]');
  await editor.waitFor();
  return { id, topic, editor };
}

const stored = async (server, id, topicId) =>
  (await server.ipc('taxon_get', { id })).contents.find((c) => c.topicId === topicId)?.html ?? '';

async function answerPrompt(page, title, text) {
  const dlg = page.getByTestId('confirm-dialog');
  await dlg.getByRole('heading', { name: title }).waitFor();
  await dlg.locator('input, textarea').fill(text);
  await dlg.locator('.modal-foot .btn.primary').click();
  await dlg.waitFor({ state: 'detached' });
}

async function selectAll(page) {
  await page.keyboard.press('Control+a');
}

test('rich editor: Word paste, toolbar, prompts and the save round trip', async (t) => {
  await withApp(
    t,
    { dialogPath: (home) => path.join(home, 'Editor.tanakora'), coreOnly: true },
    async ({ server, page }) => {
      const { id, topic, editor } = await openTopic(page, server, 'Nepenthes ampullaria');

      // Start from an empty content: the placeholder shows.
      await editor.click();
      await selectAll(page);
      await page.keyboard.press('Delete');
      await editor.locator('p.is-editor-empty[data-placeholder]').waitFor();

      // Word's clipboard: its styles, Office tags, empty paragraphs and fonts
      // go; a first-level heading is not part of the editor and stays text.
      await page.evaluate((html) => {
        const dt = new DataTransfer();
        dt.setData('text/html', html);
        dt.setData('text/plain', 'Bunga raksasa');
        document
          .querySelector('[contenteditable="true"]')
          .dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
      }, WORD_HTML);
      await editor.getByText('Judul besar').waitFor();
      const pasted = await editor.innerHTML();
      assert.doesNotMatch(pasted, /class="Mso|style=|<span|<font|o:p|<h1|StartFragment|target=|MsoNormal/);
      assert.match(pasted, /<strong>Bunga<\/strong> raksasa tanpa <em>daun<\/em>/);
      assert.match(pasted, /<a href="https:\/\/contoh\.org\/r">sumber<\/a>/);

      // The toolbar, with this desktop's key names.
      const bar = page.getByRole('toolbar', { name: 'Format teks' });
      for (const name of [
        'Tebal (Ctrl+B)',
        'Miring (Ctrl+I) — untuk nama ilmiah',
        'Garis bawah (Ctrl+U)',
        'Subjudul',
        'Daftar berpoin',
        'Daftar bernomor',
        'Kutipan',
        'Tautan',
        'Tabel 3×3',
        'Gambar dari URL',
        'Hapus format',
        'Urungkan (Ctrl+Z)',
        'Ulangi (Shift+Ctrl+Z)',
      ]) {
        await bar.getByRole('button', { name, exact: true }).waitFor();
      }
      assert.equal(
        await bar.getByRole('button', { name: 'Tambah baris' }).count(),
        0,
        'table buttons only inside a table',
      );

      // A heading from the toolbar, then undo and redo of it.
      await editor.getByText('Judul besar').click();
      await bar.getByRole('button', { name: 'Subjudul' }).click();
      await editor.locator('h3', { hasText: 'Judul besar' }).waitFor();
      assert.equal(await bar.getByRole('button', { name: 'Subjudul' }).getAttribute('aria-pressed'), 'true');
      await bar.getByRole('button', { name: 'Urungkan (Ctrl+Z)' }).click();
      await editor.locator('h3').waitFor({ state: 'detached' });
      await bar.getByRole('button', { name: 'Ulangi (Shift+Ctrl+Z)' }).click();
      await editor.locator('h3', { hasText: 'Judul besar' }).waitFor();

      // A typed address becomes a link; a click on it does not leave the page.
      await page.keyboard.press('Control+End');
      await page.keyboard.press('Enter');
      await page.keyboard.type('Lihat https://www.gbif.org/species/1 ');
      const typed = editor.locator('a[href="https://www.gbif.org/species/1"]');
      await typed.waitFor();
      const url = page.url();
      await typed.click();
      assert.equal(page.url(), url);

      // "Tautan" over a chosen word, then removed again by an empty answer.
      await page.keyboard.press('Control+End');
      await page.keyboard.press('Enter');
      await page.keyboard.type('kantong');
      await page.keyboard.press('Shift+Home');
      await bar.getByRole('button', { name: 'Tautan' }).click();
      await answerPrompt(page, 'Tautan', 'https://contoh.org/kantong');
      await editor.locator('a[href="https://contoh.org/kantong"]', { hasText: 'kantong' }).waitFor();
      await editor.getByText('kantong', { exact: true }).click();
      await bar.getByRole('button', { name: 'Tautan' }).click();
      const dlg = page.getByTestId('confirm-dialog');
      assert.equal(await dlg.locator('input').inputValue(), 'https://contoh.org/kantong');
      await answerPrompt(page, 'Tautan', '');
      await editor.locator('a[href="https://contoh.org/kantong"]').waitFor({ state: 'detached' });

      // Lists and a quote; "Hapus format" takes them and the marks away.
      await editor.getByText('kantong', { exact: true }).click();
      await bar.getByRole('button', { name: 'Daftar berpoin' }).click();
      await editor.locator('ul li', { hasText: 'kantong' }).waitFor();
      await bar.getByRole('button', { name: 'Tebal (Ctrl+B)' }).click();
      await page.keyboard.type(' besar');
      await editor.locator('ul li strong', { hasText: 'besar' }).waitFor();
      await bar.getByRole('button', { name: 'Hapus format' }).click();
      await editor.locator('ul').waitFor({ state: 'detached' });
      await page.keyboard.press('End');
      await bar.getByRole('button', { name: 'Kutipan' }).click();
      await editor.locator('blockquote', { hasText: 'kantong' }).waitFor();
      await bar.getByRole('button', { name: 'Kutipan' }).click();
      await bar.getByRole('button', { name: 'Daftar bernomor' }).click();
      await editor.locator('ol li', { hasText: 'kantong' }).waitFor();

      // An image from a web address, as a block of its own after the list.
      await page.keyboard.press('End');
      await page.keyboard.press('Enter');
      await page.keyboard.press('Enter');
      await bar.getByRole('button', { name: 'Gambar dari URL' }).click();
      await dlg.getByText('Untuk gambar dari komputer, gunakan tab Media agar tercatat di koleksi.').waitFor();
      assert.match(await dlg.locator('input').getAttribute('placeholder'), /\/gambar\.jpg$/);
      await answerPrompt(page, 'Sisipkan gambar dari URL', 'http://127.0.0.1:9/gambar.jpg');
      await editor.locator('img[src="http://127.0.0.1:9/gambar.jpg"]').waitFor({ state: 'attached' });

      // A table of three by three with a header row, after the heading; its
      // own buttons inside it.
      await editor.getByText('Judul besar').click();
      await page.keyboard.press('End');
      await bar.getByRole('button', { name: 'Tabel 3×3' }).click();
      await editor.locator('table').waitFor();
      assert.equal(await editor.locator('table tr').count(), 3);
      assert.equal(await editor.locator('table th').count(), 3);
      await page.keyboard.type('Ciri');
      await page.keyboard.press('ArrowDown');
      await bar.getByRole('button', { name: 'Hapus baris' }).click();
      assert.equal(await editor.locator('table tr').count(), 2);
      await bar.getByRole('button', { name: 'Tambah baris' }).click();
      await bar.getByRole('button', { name: 'Tambah kolom' }).click();
      assert.equal(await editor.locator('table tr').count(), 3);
      assert.equal(await editor.locator('table th').count(), 4);
      await screenshot(page, 'rich-editor');

      // Leaving the editor hands the HTML over; the core keeps it as sent.
      await page.getByTestId('ws-search').click();
      await until(
        page,
        async ([tid, tp]) =>
          (
            (await window.__tkFrame.invoke('taxon_get', { id: tid })).contents.find((c) => c.topicId === tp)?.html ?? ''
          ).includes('<table>'),
        [id, topic.id],
      );
      const saved = await stored(server, id, topic.id);
      assert.match(saved, /^<p><strong>Bunga<\/strong> raksasa tanpa <em>daun<\/em><\/p>/);
      assert.match(saved, /<h3>Judul besar<\/h3><table><tbody><tr><th><p>Ciri<\/p><\/th><th><p><\/p><\/th>/);
      assert.match(saved, /<a href="https:\/\/www\.gbif\.org\/species\/1">https:\/\/www\.gbif\.org\/species\/1<\/a>/);
      assert.match(saved, /<ol><li><p>kantong besar<\/p><\/li><\/ol>/);
      assert.match(saved, /<\/ol><img src="http:\/\/127\.0\.0\.1:9\/gambar\.jpg" alt="">/);
      assert.doesNotMatch(saved, /style=|class=|colgroup|target=|rel=|colspan="1"/);

      // The way back: another taxon and this one again shows what was saved,
      // and showing it is no change (nothing more is saved).
      const versions = (await server.ipc('content_history', { taxonId: id })).length;
      await pickTaxon(page, 'Rafflesia arnoldii');
      await pickTaxon(page, 'Nepenthes ampullaria');
      await editor.locator('h3', { hasText: 'Judul besar' }).waitFor();
      await editor.click();
      await page.getByTestId('ws-search').click();
      await page.waitForTimeout(900);
      assert.equal(await stored(server, id, topic.id), saved);
      assert.equal((await server.ipc('content_history', { taxonId: id })).length, versions);
    },
  );
});

test('rich editor: stored HTML with scripts is shown without them', async (t) => {
  await withApp(
    t,
    { dialogPath: (home) => path.join(home, 'Aman.tanakora'), coreOnly: true },
    async ({ server, page }) => {
      const { id, topic, editor } = await openTopic(page, server, 'Nepenthes ampullaria');
      const hostile =
        '<p onclick="window.__tkHit=1">Teks <b>aman</b></p><script>window.__tkHit=2</script><img src="x" onerror="window.__tkHit=3"><p><a href="javascript:window.__tkHit=4">tautan</a></p><h1>Besar</h1><p style="color:red">merah</p>';
      await server.ipc('content_save', { taxonId: id, topicId: topic.id, html: hostile });
      // A data change elsewhere reloads the page with the stored HTML.
      await pickTaxon(page, 'Rafflesia arnoldii');
      await pickTaxon(page, 'Nepenthes ampullaria');
      await editor.getByText('merah').waitFor();
      await page.waitForTimeout(300);
      const html = await editor.innerHTML();
      assert.doesNotMatch(html, /onclick|onerror|<script|javascript:|style=|<h1/);
      await editor.getByText('tautan').click();
      assert.equal(await page.evaluate(() => window.__tkHit), undefined);

      // The history shows the stored version sanitised too.
      await page.getByRole('tab', { name: /Riwayat/ }).click();
      await page.getByTestId('history').waitFor();
      assert.equal(await page.evaluate(() => window.__tkHit), undefined);
    },
  );
});

// The editor is made once the page is painted; a click on the text standing
// in for it until then puts the caret where the click was, as a click on
// the editor does. On a machine too busy to show the stand-in in a frame
// the click lands on the editor itself, with the same outcome.
test('rich editor: a click as the content appears puts the caret there', async (t) => {
  await withApp(
    t,
    { dialogPath: (home) => path.join(home, 'Klik.tanakora'), coreOnly: true },
    async ({ server, page }) => {
      const { id, topic, editor } = await openTopic(page, server, 'Nepenthes ampullaria');
      await server.ipc('content_save', {
        taxonId: id,
        topicId: topic.id,
        html: '<p>Kantong semar di rawa gambut.</p>',
      });
      await pickTaxon(page, 'Rafflesia arnoldii');
      await page.getByTestId('ws-search').fill('');
      await page.getByTestId('ws-row').filter({ hasText: 'Nepenthes ampullaria' }).waitFor();
      const spot = await page.evaluate(
        ([name, testid]) =>
          new Promise((resolve) => {
            [...document.querySelectorAll('[data-testid="ws-row"]')].find((r) => r.textContent.includes(name))?.click();
            const tick = () => {
              const area = document.querySelector(`[data-testid="${testid}"] .rich-area`);
              const text = area?.querySelector('p')?.firstChild;
              if (!area || !text || !text.textContent.startsWith('Kantong')) return requestAnimationFrame(tick);
              // After "Kantong " (8 characters), in the middle of the line.
              const range = document.createRange();
              range.setStart(text, 8);
              range.setEnd(text, 9);
              const box = range.getBoundingClientRect();
              const at = { x: box.left + 1, y: box.top + box.height / 2 };
              const standIn = !area.isContentEditable;
              if (standIn)
                area.dispatchEvent(
                  new PointerEvent('pointerdown', { bubbles: true, cancelable: true, clientX: at.x, clientY: at.y }),
                );
              resolve({ ...at, standIn });
            };
            tick();
          }),
        ['Nepenthes ampullaria', `editor-${topic.id}`],
      );
      if (!spot.standIn) await page.mouse.click(spot.x, spot.y);
      await until(page, () => document.activeElement?.getAttribute('contenteditable') === 'true');
      await page.keyboard.type('X');
      await editor.getByText('Kantong Xsemar di rawa gambut.').waitFor();
      // Leaving the field hands the text over at once.
      await page.getByTestId('ws-search').focus();
      for (;;) {
        if ((await stored(server, id, topic.id)) === '<p>Kantong Xsemar di rawa gambut.</p>') break;
        await page.waitForTimeout(50);
      }
    },
  );
});
