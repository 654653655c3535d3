// The frame as a Linux user meets it, at the usual window size and at the
// window's minimum: nothing out of reach, hints written as the desktop menu
// writes them, notices where they belong, and text that reads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { withApp, screenshot, toastShown } from './support/harness.mjs';

const SIZES = [
  { width: 1360, height: 860 },
  { width: 720, height: 480 },
];
const LONG_TITLE = 'Flora dan Fauna Taman Nasional Gunung Leuser Bagian Utara';
const MAC_SYMBOLS = /[⌘⇧⌃⌥⌫]/;

const box = (loc) => loc.evaluate((el) => el.getBoundingClientRect().toJSON());

async function setTheme(page, theme) {
  await page.evaluate((t) => {
    document.documentElement.setAttribute('data-theme', t);
  }, theme);
}

async function shoot(page, name, size) {
  for (const theme of ['light', 'dark']) {
    await setTheme(page, theme);
    await screenshot(page, `${name}-${size.width}x${size.height}-${theme}`);
  }
  await page.evaluate(() => document.documentElement.removeAttribute('data-theme'));
}

// WCAG relative luminance of a computed colour ("rgb(r, g, b)").
function luminance(rgb) {
  const [r, g, b] = rgb.match(/\d+(\.\d+)?/g).slice(0, 3).map((v) => {
    const c = Number(v) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
function contrast(a, b) {
  const [x, y] = [luminance(a), luminance(b)];
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
}

// Text colour on the surfaces it is drawn on, small text included.
const TEXT_PAIRS = [
  ['--ink', '--bg'], ['--ink', '--panel'], ['--ink', '--sidebar'],
  ['--ink-2', '--bg'], ['--ink-2', '--panel'], ['--ink-2', '--sidebar'],
  ['--ink-3', '--bg'], ['--ink-3', '--panel'], ['--ink-3', '--sidebar'],
  ['--accent-ink', '--accent'], ['--accent', '--panel'], ['--accent', '--bg'], ['--accent', '--accent-soft'],
  ['--warn', '--panel'], ['--ok', '--panel'], ['--danger', '--panel'], ['--panel', '--danger'],
  ['--bg', '--ink'], ['--accent-soft', '--ink'],
];

for (const size of SIZES) {
  const tag = `${size.width}x${size.height}`;

  test(`welcome, sidebar, home and settings at ${tag}`, async (t) => {
    const dialogPath = (home) => path.join(home, `${LONG_TITLE}.tanakora`);
    await withApp(t, { ...size, dialogPath }, async ({ server, page }) => {
      const welcome = page.getByTestId('welcome');
      await welcome.waitFor();
      await page.getByText('Belum ada proyek.', { exact: false }).waitFor();
      // The logo and heading start inside the window, never above it.
      const logo = await box(welcome.locator('.brand .logo'));
      assert.ok(logo.top >= 0, `logo top at ${logo.top}`);
      assert.ok((await box(welcome.getByRole('heading', { name: 'Tanakora' }))).top >= 0);
      const left = await box(welcome.locator('.welcome-left'));
      const right = await box(welcome.locator('.welcome-right'));
      if (size.width < 900) assert.ok(right.top >= left.bottom - 1, 'one column in a narrow window');
      else assert.ok(right.left >= left.right - 1, 'two columns side by side');
      // Everything on it can be reached by scrolling.
      await welcome.getByRole('button', { name: /Coba proyek contoh/ }).scrollIntoViewIfNeeded();
      await welcome.getByText('Proyek terakhir').scrollIntoViewIfNeeded();
      assert.ok((await box(welcome.getByText('Proyek terakhir'))).bottom <= size.height);
      await welcome.evaluate((el) => el.scrollTo(0, 0));
      for (const el of [welcome, welcome.locator('.welcome-left')]) await el.evaluate((e) => (e.scrollTop = 0));

      // A toast on the welcome screen keeps to its main column.
      // Toasts measured here stay until closed: a busy machine may look later
      // than an ordinary one lives.
      await page.evaluate(() => window.__tkFrame.showToast('Uji letak pemberitahuan', 'info', undefined, 0));
      const toastBox = await box(page.getByTestId('toast').first());
      assert.ok(toastBox.left >= left.left - 1 && toastBox.right <= left.right + 1, 'toast inside the welcome column');
      await shoot(page, 'welcome', size);
      await page.getByTestId('toast').first().locator('.toast-close').click();

      // A blank project: first steps instead of "all is well".
      await page.evaluate(async (p) => {
        const info = await window.__tkFrame.invoke('project_create', { path: p, title: 'Kosong', sample: false, blankColumns: false });
        window.__tkFrame.state.project = info;
        window.__tkFrame.state.view = 'home';
      }, path.join(server.home, 'Kosong.tanakora'));
      await page.getByTestId('home').waitFor();
      await page.getByTestId('first-steps').waitFor();
      for (const step of ['Tambah entitas', 'Impor data', 'Coba proyek contoh'])
        await page.getByTestId('first-steps').getByText(step).waitFor();
      assert.equal(await page.getByText('Semua beres').count(), 0);

      // The sample project from the first steps; the title is long.
      await page.getByTestId('first-steps').getByText('Coba proyek contoh').click();
      await toastShown(page, 'Proyek contoh siap dijelajahi');
      await page.getByTestId('card-species').waitFor();
      // The sample's own title may be short; give it a long one.
      await page.evaluate(async (title) => {
        window.__tkFrame.state.project = await window.__tkFrame.invoke('project_settings_set', { values: { title } });
      }, LONG_TITLE);

      const sidebar = page.getByTestId('sidebar');
      const paletteBtn = page.getByTestId('open-palette');
      const btn = await box(paletteBtn);
      assert.ok(btn.bottom <= size.height, `palette button ends at ${btn.bottom}`);
      await paletteBtn.click();
      await page.getByTestId('palette').waitFor();
      await page.keyboard.press('Escape');
      if (size.width >= 1000) {
        const logoBox = await box(sidebar.locator('.project-block .logo'));
        assert.equal(Math.round(logoBox.width), 30, 'the logo keeps its size beside a long title');
        const title = sidebar.getByTestId('project-title');
        assert.equal(await title.innerText(), LONG_TITLE);
        const clipped = await title.evaluate((el) => el.scrollWidth > el.clientWidth && getComputedStyle(el).textOverflow === 'ellipsis');
        assert.ok(clipped, 'a long title ellipsises');
        assert.equal(await sidebar.locator('.nav-kbd').innerText(), 'Ctrl+K');
      }
      assert.equal(await paletteBtn.getAttribute('title'), 'Cari perintah (Ctrl+K)');

      // Scientific names in the activity list are italic: the entries about
      // one entity carry its name.
      const recent = (await server.ipc('dashboard_stats')).recent;
      for (const r of recent.filter((e) => e.entity === 'entitas' && e.entityId != null)) {
        const row = page.locator('.activity li').filter({ hasText: r.summary.trim() }).first();
        const italic = (await row.locator('.sci i').count()) > 0;
        // Families and other names above the genus stay upright.
        const aboveGenus = /^[A-Z][a-z]+(aceae|idae|inae|ales)$/.test(r.summary.trim());
        assert.equal(italic, !aboveGenus, `${r.summary}: italic ${italic}`);
      }

      // Toasts stay over the content, beside the sidebar.
      await page.evaluate(() => window.__tkFrame.showToast('Uji letak pemberitahuan', 'info', undefined, 0));
      await page.getByTestId('toast').filter({ hasText: 'Uji letak pemberitahuan' }).waitFor();
      const side = await box(sidebar);
      for (const tb of await page.getByTestId('toast').evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON())))
        assert.ok(tb.left >= side.right - 1, 'toast right of the sidebar');
      await page.evaluate(() => document.querySelectorAll('[data-testid="toast"] .toast-close').forEach((b) => b.click()));
      await shoot(page, 'home', size);

      // Settings: the file manager's name and the palette's accent on controls.
      await page.locator('[data-view="settings"]').click();
      await page.getByRole('button', { name: 'Tampilkan di folder' }).waitFor();
      assert.equal(await page.getByText('Finder').count(), 0);
      const [accent, checkAccent] = await page.evaluate(() => {
        const probe = document.createElement('span');
        probe.style.color = 'var(--accent)';
        document.body.append(probe);
        const a = getComputedStyle(probe).color;
        probe.remove();
        const box = document.querySelector('input[type="checkbox"]');
        return [a, box ? getComputedStyle(box).accentColor : null];
      });
      assert.equal(checkAccent, accent, 'check boxes take the accent colour');
      await shoot(page, 'settings', size);

      // A toast from before closing does not follow to the welcome screen.
      await page.evaluate(() => window.__tkFrame.showToast('Masih dari proyek tadi', 'ok', undefined, 0));
      await page.getByText('Masih dari proyek tadi').waitFor();
      await page.evaluate(() => window.__tkFrame.menu('project-close'));
      await page.getByTestId('welcome').waitFor();
      assert.equal(await page.getByText('Masih dari proyek tadi').count(), 0);
    });
  });

  test(`palette, shortcuts and placeholders at ${tag}`, async (t) => {
    const dialogPath = (home) => path.join(home, 'Contoh.tanakora');
    await withApp(t, { ...size, dialogPath }, async ({ page }) => {
      await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
      await page.getByTestId('home').waitFor();

      // The palette's field keeps its size while typing; hints are Linux keys;
      // the assistant has its entry.
      await page.keyboard.press('Control+k');
      const palette = page.getByTestId('palette');
      await palette.waitFor();
      const field = palette.locator('.palette-input');
      const first = await box(field);
      const hints = await palette.locator('.row-hint').allInnerTexts();
      assert.ok(hints.includes('Ctrl+1') && hints.includes('Shift+Ctrl+K'), hints.join(' '));
      assert.ok(hints.every((h) => !MAC_SYMBOLS.test(h)), hints.join(' '));
      assert.equal(await palette.getByText('Cari & ganti di semua isi').count(), 1);
      assert.equal(await palette.getByText('Asisten AI (Claude · OpenAI · Gemini)').count(), 1);
      for (const ch of 'Rafflesiaceae') {
        await page.keyboard.type(ch);
        const now = await box(field);
        assert.equal(now.height, first.height, `palette field height after "${ch}"`);
        assert.equal(now.top, first.top);
      }
      // A family's row names it once.
      const family = palette.locator('.palette-row[data-kind="entity"]').filter({ hasText: 'Rafflesiaceae' }).first();
      if (await family.count()) {
        await family.waitFor();
        const text = await family.innerText();
        assert.equal(text.split('Rafflesiaceae').length - 1, 1, text);
      }
      await page.keyboard.press('Escape');

      // The shortcuts dialog: Linux keys, one size and place while searching.
      await page.evaluate(() => window.__tkFrame.menu('shortcuts'));
      const dlg = page.getByTestId('shortcuts-dialog');
      await dlg.waitFor();
      const keys = await dlg.locator('.shortcut-keys').allInnerTexts();
      assert.ok(keys.includes('Shift+Ctrl+N') && keys.includes('Ctrl+Super+1'), keys.slice(0, 12).join(' '));
      assert.ok(!MAC_SYMBOLS.test(await dlg.innerText()));
      const search = dlg.locator('.shortcut-search');
      const [d0, s0] = [await box(dlg), await box(search)];
      for (const q of ['f', 'fo', 'fokus', 'fokus zzz']) {
        await search.fill(q);
        const [d, s] = [await box(dlg), await box(search)];
        assert.deepEqual([d.top, d.height, s.top, s.height], [d0.top, d0.height, s0.top, s0.height], `after "${q}"`);
      }
      await page.keyboard.press('Escape');
      await dlg.waitFor({ state: 'detached' });

      // The help notice names the same keys.
      await page.evaluate(() => window.__tkFrame.menu('help'));
      assert.match(await toastShown(page, 'Panduan'), /Ctrl\+K .*Ctrl\+\//);

      // The import view is a screen of its own: its title and the four
      // import cards, their texts in the body's size.
      await page.locator('[data-view="import"]').click();
      const view = page.getByTestId('import-view');
      await view.getByRole('heading', { name: 'Impor data' }).waitFor();
      const cards = view.getByTestId('import-cards').locator('.import-card b');
      assert.deepEqual(await cards.allInnerTexts(), ['Excel / CSV', 'Darwin Core Archive', 'XML', 'Okurensi (Excel / CSV)']);
      assert.equal(await page.getByTestId('empty-view').count(), 0);

      // Contrast of the text tokens, both themes and both palettes.
      if (size.width === 1360) {
        const low = [];
        for (const theme of ['light', 'dark'])
          for (const pal of ['oranye', 'hutan']) {
            const colours = await page.evaluate(([th, pa, names]) => {
              const root = document.documentElement;
              root.setAttribute('data-theme', th);
              if (pa === 'oranye') root.removeAttribute('data-palette');
              else root.setAttribute('data-palette', pa);
              const probe = document.createElement('span');
              document.body.append(probe);
              const out = {};
              for (const n of names) {
                probe.style.color = `var(${n})`;
                out[n] = getComputedStyle(probe).color;
              }
              probe.remove();
              return out;
            }, [theme, pal, [...new Set(TEXT_PAIRS.flat())]]);
            for (const [fg, bg] of TEXT_PAIRS) {
              const c = contrast(colours[fg], colours[bg]);
              if (c < 4.5) low.push(`${theme}/${pal}: ${fg} on ${bg} ${c.toFixed(2)}:1`);
            }
          }
        assert.deepEqual(low, []);
      }
    });
  });
}
