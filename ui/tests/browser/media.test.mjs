// The media library against the real core: files imported through the file
// dialog (one that cannot be imported among them), their tiles and previews,
// the detail and bulk panels, deletion from the project folder, the viewer
// playing a recording and a video over byte ranges, and the workspace's media
// tab with the picker, the primary picture, the order and the usage panel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { withApp, screenshot, stillPicture, toastShown, pickTaxon, until } from './support/harness.mjs';

// Three playable files and an empty one, made fresh in the test's HOME.
function makeFiles(home) {
  const dir = path.join(home, 'Lapangan');
  fs.mkdirSync(dir, { recursive: true });
  const ff = (...a) => execFileSync('ffmpeg', ['-loglevel', 'error', '-y', ...a]);
  ff('-f', 'lavfi', '-i', 'testsrc=size=640x480:rate=1', '-frames:v', '1', path.join(dir, 'bunga.png'));
  ff('-f', 'lavfi', '-i', 'sine=frequency=880:duration=4', '-ac', '1', path.join(dir, 'katak.wav'));
  ff(
    '-f',
    'lavfi',
    '-i',
    'testsrc=size=320x240:rate=10',
    '-t',
    '2',
    '-c:v',
    'libvpx',
    '-b:v',
    '300k',
    path.join(dir, 'kumbang.webm'),
  );
  fs.writeFileSync(path.join(dir, 'kosong.jpg'), '');
  return ['bunga.png', 'katak.wav', 'kumbang.webm', 'kosong.jpg'].map((f) => path.join(dir, f));
}

let files = [];
const dialogPath = (home) => {
  files = makeFiles(home);
  return files.join('\n');
};

// A sample project made through the core, then opened by the page.
async function openSample(server, page) {
  // The first page must have looked for a project to reopen before the
  // test leaves one, or it takes the note itself and the reload finds none.
  await page.waitForFunction(() => window.__tkFrame?.state?.ready === true, null, { timeout: 60000 });
  const project = path.join(server.home, 'Media.tanakora');
  await server.ipc('project_create', { path: project, title: 'Media', sample: true, blankColumns: false });
  await page.evaluate((p) => localStorage.setItem('tk.update.reopen', p), project);
  await page.reload();
  // The reopened sample is read again on a busy machine: give it time.
  await page.getByTestId('home').waitFor({ timeout: 60000 });
  return project;
}

async function importAll(page) {
  await page.locator('[data-view="media"]').click();
  await page.getByTestId('media-view').waitFor();
  await page.getByRole('button', { name: 'Tambah media' }).first().click();
}

function multiDialog(server) {
  return server.dialogPath.includes('\n');
}

for (const size of [
  { width: 1360, height: 860 },
  { width: 720, height: 480 },
]) {
  const tag = `${size.width}x${size.height}`;
  test(`media page: import, panels, bulk licence and delete at ${tag}`, async (t) => {
    await withApp(t, { dialogPath, coreOnly: true, ...size }, async ({ server, page }) => {
      if (!multiDialog(server)) return t.skip('the dialog stand-in gives one path');
      const project = await openSample(server, page);
      // The empty page's add button draws its plus sign in its own colour,
      // not in the grey of the page's picture above it.
      await page.locator('[data-view="media"]').click();
      const emptyAdd = page.getByTestId('media-view').locator('.empty-state .btn.primary');
      const [text, plus] = await emptyAdd.evaluate((b) => [
        getComputedStyle(b).color,
        getComputedStyle(b.querySelector('svg')).color,
      ]);
      assert.equal(plus, text);
      await importAll(page);
      // The empty file fails with its message; the other three come in.
      await toastShown(page, '3 media ditambahkan');
      await toastShown(page, 'kosong.jpg');
      const cards = page.getByTestId('media-card');
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="media-card"]').length === 3);
      const listed = (await server.ipc('media_list', { categoryId: null, text: '', filter: '', offset: 0, limit: 10 }))
        .items;
      assert.equal(listed.length, 3);
      const byName = Object.fromEntries(listed.map((m) => [m.originalName, m]));
      // Previews load: the picture's thumbnail is a real image.
      const png = byName['bunga.png'];
      await page.waitForFunction((id) => {
        const img = document.querySelector(`[data-testid="media-card"][data-id="${id}"] img`);
        return img && img.complete && img.naturalWidth > 0;
      }, png.id);

      // The detail panel saves a caption.
      await cards.filter({ has: page.locator(`[data-media-id="${png.id}"]`) }).click();
      const detail = page.getByTestId('media-detail');
      if (size.width >= 1000) {
        await detail.getByLabel('Keterangan', { exact: true }).fill('Bunga Rafflesia mekar');
        await detail.getByTestId('media-save-state').getByText('Tersimpan').waitFor();
        assert.equal((await server.ipc('media_get', { id: png.id })).media.caption, 'Bunga Rafflesia mekar');
        await screenshot(page, `media-detail-${tag}`);
      } else {
        await invokeUpdate(server, png.id, { caption: 'Bunga Rafflesia mekar' });
      }

      // Two selected: the bulk panel sets their licence.
      const wav = byName['katak.wav'];
      await page.locator(`[data-testid="media-card"][data-id="${wav.id}"]`).click({ modifiers: ['Control'] });
      await page.getByTestId('media-selbar').getByText('2 media dipilih').waitFor();
      if (size.width >= 1000) {
        const bulk = page.getByTestId('media-bulk');
        await bulk.getByLabel('Lisensi').selectOption('CC BY 4.0');
        await bulk.getByText('Mengubah: Lisensi').waitFor();
        await screenshot(page, `media-bulk-${tag}`);
        await bulk.getByRole('button', { name: 'Terapkan ke 2 media' }).click();
        await toastShown(page, '2 media diperbarui (Lisensi)');
        for (const id of [png.id, wav.id])
          assert.equal((await server.ipc('media_get', { id })).media.license, 'CC BY 4.0');
      }
      await screenshot(page, `media-page-${tag}`);

      // Deleting one: its stored file leaves media/, the original stays.
      const webm = byName['kumbang.webm'];
      const stored = path.join(project, 'media', webm.filePath);
      assert.ok(fs.existsSync(stored));
      await page.locator(`[data-testid="media-card"][data-id="${webm.id}"]`).click();
      await page.keyboard.press('Delete');
      await page.getByRole('button', { name: 'Hapus', exact: true }).click();
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="media-card"]').length === 2);
      assert.ok(!fs.existsSync(stored), 'the stored file is gone');
      assert.ok(fs.existsSync(files[2]), 'the original outside the project stays');
      assert.ok(fs.existsSync(path.join(project, 'data.sqlite')));
    });
  });
}

async function invokeUpdate(server, id, fields) {
  const m = (await server.ipc('media_get', { id })).media;
  await server.ipc('media_update', { m: { ...m, ...fields } });
}

test('viewer: a recording plays with its spectrogram, a video plays', async (t) => {
  await withApp(t, { dialogPath, coreOnly: true }, async ({ server, page }) => {
    if (!multiDialog(server)) return t.skip('the dialog stand-in gives one path');
    await openSample(server, page);
    await importAll(page);
    await toastShown(page, '3 media ditambahkan');
    const listed = (await server.ipc('media_list', { categoryId: null, text: '', filter: '', offset: 0, limit: 10 }))
      .items;
    const wav = listed.find((m) => m.mediaType === 'audio');
    const webm = listed.find((m) => m.mediaType === 'video');

    await page.locator(`[data-testid="media-card"][data-id="${wav.id}"]`).dblclick();
    const viewer = page.getByTestId('media-viewer');
    await viewer.waitFor();
    await page.waitForFunction(() => {
      const img = document.querySelector('[data-testid="viewer-spectro"] img');
      return img && img.complete && img.naturalWidth > 0;
    });
    await page.waitForFunction(() => {
      const a = document.querySelector('[data-testid="viewer-audio"]');
      return a && !a.paused && a.currentTime > 0;
    });
    await viewer
      .getByTestId('viewer-info')
      .getByText(/Rekaman|WAV/)
      .waitFor();
    await screenshot(page, 'media-viewer-audio');
    // A click on the axis area does not seek; one on the plot does.
    const box = await viewer.locator('[data-testid="viewer-spectro"] img').boundingBox();
    await page.mouse.click(box.x + box.width * 0.75, box.y + box.height / 2);
    await page.waitForFunction(() => document.querySelector('[data-testid="viewer-audio"]').currentTime > 2);
    await page.keyboard.press('Escape');
    await viewer.waitFor({ state: 'detached' });

    await page.locator(`[data-testid="media-card"][data-id="${webm.id}"]`).dblclick();
    await page.waitForFunction(() => {
      const v = document.querySelector('[data-testid="viewer-video"]');
      return v && !v.paused && v.currentTime > 0;
    });
    await screenshot(page, 'media-viewer-video');
    await page.getByRole('button', { name: 'Tutup' }).last().click();
  });
});

test('workspace media tab: link from the collection, primary, order, usage', async (t) => {
  await withApp(t, { dialogPath, coreOnly: true }, async ({ server, page }) => {
    if (!multiDialog(server)) return t.skip('the dialog stand-in gives one path');
    await openSample(server, page);
    await importAll(page);
    await toastShown(page, '3 media ditambahkan');
    const listed = (await server.ipc('media_list', { categoryId: null, text: '', filter: '', offset: 0, limit: 10 }))
      .items;

    await page.locator('[data-view="taxa"]').click();
    const taxonId = await pickTaxon(page, 'Rafflesia arnoldii');
    await page.getByTestId('ws-bottom').getByRole('tab', { name: /Media/ }).click();
    const tab = page.getByTestId('media-tab');
    const before = (await server.ipc('media_links', { taxonId })).length;

    // Link all three from the collection.
    await tab.getByRole('button', { name: 'Dari koleksi' }).click();
    const picker = page.getByTestId('media-picker');
    for (const m of listed) await picker.locator(`[data-testid="picker-item"][data-id="${m.id}"]`).click();
    await picker.getByRole('button', { name: 'Tautkan 3' }).click();
    await page.waitForFunction((n) => document.querySelectorAll('[data-testid="media-link"]').length === n, before + 3);
    let links = await server.ipc('media_links', { taxonId });
    const last = links[links.length - 1];

    // The last one becomes primary, that is first.
    await tab.locator(`[data-link-id="${last.id}"]`).hover();
    await tab
      .locator(`[data-link-id="${last.id}"]`)
      .getByRole('button', { name: 'Jadikan gambar utama (pindah ke depan)' })
      .click();
    await until(
      page,
      async ([tid, lid]) => (await window.__tkFrame.invoke('media_links', { taxonId: tid }))[0].id === lid,
      [taxonId, last.id],
    );
    await tab.locator(`[data-link-id="${last.id}"]`).getByText('Utama').waitFor();

    // Alt+Right moves the focused second link one place later.
    links = await server.ipc('media_links', { taxonId });
    const second = links[1];
    await tab.locator(`[data-link-id="${second.id}"]`).focus();
    await page.keyboard.press('Alt+ArrowRight');
    await until(
      page,
      async ([tid, lid]) => (await window.__tkFrame.invoke('media_links', { taxonId: tid }))[2].id === lid,
      [taxonId, second.id],
    );

    // The inspector shows the link's detail panel.
    await tab.locator(`[data-link-id="${last.id}"]`).click();
    await page.getByTestId('media-detail').getByRole('button', { name: 'Gambar utama' }).waitFor();
    await screenshot(page, 'workspace-media-tab');

    // The usage panel names the taxon.
    await page.locator('[data-view="reports"]').click();
    const usage = page.getByTestId('media-usage');
    await usage.getByRole('button', { name: 'Periksa' }).click();
    const usedRow = usage.locator(`[data-testid="usage-row"][data-id="${last.mediaId}"]`);
    await usedRow.getByText('Rafflesia arnoldii').waitFor();
    await usedRow.getByText('utama').waitFor();
    await screenshot(page, 'media-usage-panel');
  });
});

// The core answers one call at a time: after an import the grid is asked for
// first, and the counts beside it (categories, folders, the sidebar) follow
// and still end up right.
test('an import asks for the grid before the counts, which follow', async (t) => {
  const photo = (home) => stillPicture(path.join(home, 'anggrek.jpg'), 'testsrc=size=1200x800:rate=1');
  await withApp(t, { dialogPath: photo, coreOnly: true }, async ({ server, page }) => {
    await openSample(server, page);
    await server.ipc('media_category_save', { id: 0, name: 'Lapangan' });
    await page.locator('[data-view="media"]').click();
    const category = page.getByTestId('media-category').filter({ hasText: 'Lapangan' });
    await category.click();
    await page.waitForFunction(
      () => document.querySelector('[data-testid="media-category"] .cnt')?.textContent === '0',
    );

    const asked = [];
    page.on('request', (r) => {
      const m = /\/ipc\/(\w+)/.exec(r.url());
      if (m) asked.push(m[1]);
    });
    await page.getByRole('button', { name: 'Tambah media' }).first().click();
    await toastShown(page, '1 media ditambahkan');
    await page.getByTestId('media-card').first().waitFor();
    await page.waitForFunction(
      () => document.querySelector('[data-testid="media-category"] .cnt')?.textContent === '1',
    );
    await page.waitForFunction(() => document.querySelector('[data-view="media"] .nav-badge')?.textContent === '1');

    const refreshes = ['media_list', 'media_categories', 'media_taxon_folders', 'dashboard_stats'];
    const after = asked.slice(asked.indexOf('media_import') + 1).filter((c) => refreshes.includes(c));
    assert.equal(after[0], 'media_list', after.join(' '));
    for (const c of refreshes) assert.ok(after.includes(c), `${c} in ${after.join(' ')}`);
  });
});
