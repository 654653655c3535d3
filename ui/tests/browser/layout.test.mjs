// Every screen at the usual window size and at the window's minimum, measured
// by the boxes of what a user must reach: nothing lies under something else,
// nothing is cut where there is room for it, and what a narrow window folds
// away is behind a toggle. A screenshot of each screen at both sizes is kept
// with the test artefacts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { withApp, screenshot, stillPicture } from './support/harness.mjs';

const SIZES = [
  { width: 1360, height: 860 },
  { width: 720, height: 480 },
];
const VIEWS = [
  'home',
  'taxa',
  'topics',
  'media',
  'glossary',
  'services',
  'import',
  'export',
  'reports',
  'trash',
  'settings',
];

const box = (loc) => loc.evaluate((el) => el.getBoundingClientRect().toJSON());
const overlap = (a, b) => a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1;

// The element a click at the centre of `loc` would reach is `loc` or inside
// it: the item is in sight and nothing lies over it.
async function reachable(loc, what) {
  await loc.scrollIntoViewIfNeeded();
  const hit = await loc.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return top !== null && (el === top || el.contains(top));
  });
  assert.ok(hit, `${what} can be clicked`);
}

// Text shown whole: no ellipsis, nothing scrolled out of its box.
async function uncut(loc, what) {
  const cut = await loc.evaluate((el) => el.scrollWidth > el.clientWidth + 1);
  assert.ok(!cut, `${what} is shown whole`);
}

// A field's placeholder fits its box: the text measured in the field's own
// font against the width inside its padding.
async function hintWhole(loc, what) {
  const { text, room } = await loc.evaluate((el) => {
    const cs = getComputedStyle(el);
    const ctx = document.createElement('canvas').getContext('2d');
    ctx.font = cs.font;
    return {
      text: ctx.measureText(el.placeholder).width,
      room: el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight),
    };
  });
  assert.ok(text <= room, `${what} shows its whole hint (${Math.ceil(text)} px of text in ${room} px)`);
}

function pictureFile(home) {
  return stillPicture(path.join(home, 'bunga.png'), 'testsrc=size=320x240:rate=1');
}

for (const size of SIZES) {
  const tag = `${size.width}x${size.height}`;
  const narrow = size.width < 900;

  test(`layout of every screen at ${tag}`, async (t) => {
    const opts = { ...size, coreOnly: true, dialogPath: (home) => path.join(home, 'Tata.tanakora') };
    await withApp(t, opts, async ({ server, page }) => {
      await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
      await page.getByTestId('home').waitFor();
      const frame = (fn, arg) => page.evaluate(fn, arg);
      // Notices come and go over the content; they are not what is measured.
      await page.addStyleTag({ content: '[data-testid="toasts"] { display: none !important; }' });
      const go = (view) => frame((v) => (window.__tkFrame.state.view = v), view);

      // The sidebar: every item in sight and clear of its neighbours.
      const items = page.getByTestId('sidebar').locator('.nav-item');
      const boxes = [];
      for (let i = 0; i < (await items.count()); i++) {
        const item = items.nth(i);
        const name = (await item.getAttribute('data-view')) ?? 'palette';
        await reachable(item, `sidebar ${name}`);
        boxes.push([name, await box(item)]);
      }
      for (let i = 1; i < boxes.length; i++)
        assert.ok(!overlap(boxes[i - 1][1], boxes[i][1]), `${boxes[i - 1][0]} and ${boxes[i][0]} apart`);
      if (!narrow) {
        const palette = page.getByTestId('open-palette');
        await uncut(palette.locator('.nav-label'), '"Cari perintah…"');
        const hint = await box(palette.locator('.nav-kbd'));
        assert.ok(hint.right <= (await box(palette)).right + 0.5, 'the key hint inside its button');
      }

      // A taxon with a long name and authorship: shown whole where it fits.
      const id = await frame(async () => {
        const inv = window.__tkFrame.invoke;
        return inv('taxon_create', {
          t: { scientificName: 'Begonia tanakorae', authorship: 'Hughes, Girmansyah & Ardi', rank: 'species' },
          hierarchy: false,
        });
      });
      await frame((i) => {
        window.__tkFrame.state.selectedTaxon = i;
        window.__tkFrame.state.view = 'taxa';
      }, id);
      // The quick fields of the left column, at its narrowest here, show
      // their whole hints.
      await hintWhole(page.getByTestId('ws-quick-add'), '"Entitas baru… (Enter)"');
      await hintWhole(page.getByRole('textbox', { name: 'Topik baru' }), '"Topik baru… (Enter)"');
      const title = page.getByTestId('taxon-title');
      await title.filter({ hasText: 'Hughes, Girmansyah & Ardi' }).waitFor();
      await uncut(title, 'the taxon title');
      if (!narrow) assert.ok((await box(title)).height < 40, 'a title that fits stays on one line');
      const wiki = page.getByRole('button', { name: /Ringkasan Wikipedia/ });
      await reachable(wiki, '"Ringkasan Wikipedia"');
      const bar = await box(page.locator('.content-bar').first());
      const wb = await box(wiki);
      assert.ok(wb.right <= bar.right + 0.5 && wb.bottom <= bar.bottom + 0.5, '"Ringkasan Wikipedia" inside its bar');
      const gallery = page.locator('select').filter({ has: page.locator('option', { hasText: 'Ke galeri entitas' }) });
      await reachable(gallery, "the media tab's gallery choice");
      if (narrow) {
        const toggle = page.locator('.props-toggle');
        await reachable(toggle, 'the properties toggle');
        assert.ok(!overlap(await box(toggle), await box(gallery)), 'the toggle covers nothing of the bottom panel');
        await toggle.click();
        await page.getByTestId('ws-right').getByText('Nama ilmiah').waitFor();
        await page.getByTestId('props-close').click();
        await page.getByTestId('ws-right').waitFor({ state: 'detached' });
      }

      // "Layanan Web": the view switch on the heading's line.
      await go('services');
      const head = await box(page.getByTestId('services-view').locator('.view-head h1'));
      const seg = await box(page.getByTestId('services-view').locator('.view-head .seg'));
      assert.ok(
        Math.abs((head.top + head.bottom) / 2 - (seg.top + seg.bottom) / 2) <= 3,
        'switch and heading share a centre line',
      );

      // The media page with one item chosen: the search field shows its
      // whole hint, the toolbar's buttons are clear of it, and the
      // categories, folders and tools stay within reach.
      const file = pictureFile(server.home);
      await frame(
        (p) =>
          window.__tkFrame.awaitJob(
            window.__tkFrame.invoke('media_import', { paths: [p], categoryId: null, link: null }),
          ),
        file,
      );
      await go('media');
      const card = page.getByTestId('media-card').first();
      await card.click();
      const add = page.getByTestId('media-view').getByRole('button', { name: 'Tambah media' }).first();
      const searchField = page.getByRole('searchbox', { name: 'Cari media' });
      await hintWhole(searchField, 'the media search field');
      const search = await box(searchField);
      for (const [what, loc] of [
        ['"Tambah media"', add],
        ['the type filter', page.getByRole('combobox', { name: 'Jenis' })],
        ['"Pilih semua"', page.getByTestId('media-view').getByRole('button', { name: 'Pilih semua', exact: true })],
      ]) {
        if (!(await loc.isVisible())) continue;
        assert.ok(!overlap(await box(loc), search), `${what} clear of the search field`);
        await reachable(loc, what);
      }
      if (narrow) {
        assert.equal(await page.getByTestId('media-left').isVisible(), false);
        await page.getByTestId('media-left-toggle').click();
      }
      const left = page.getByTestId('media-left');
      for (const tool of ['Tautkan otomatis', 'Cek berkas hilang', 'Buat ulang thumbnail', 'Laporan penggunaan'])
        await reachable(left.getByRole('button', { name: tool }), `"${tool}"`);
      await reachable(left.getByRole('textbox', { name: 'Cari entitas…' }), 'the per-species filter');
      await reachable(left.getByRole('button', { name: 'Semua media' }), 'the categories');
      if (narrow) {
        await left.getByRole('button', { name: 'Semua media' }).click();
        await left.waitFor({ state: 'hidden' });
      }

      for (const view of VIEWS) {
        await go(view);
        await page.locator('.view-area [data-testid]').first().waitFor();
        await screenshot(page, `screen-${view}-${tag}`);
      }
      assert.ok(fs.existsSync(path.join(server.home, 'Tata.tanakora')));
    });
  });
}
