// The assistant panel against the real core and a stand-in provider: the
// model's tool calls run through the core, writes wait for the user, Stop
// and the step limit end the loop, failures keep the conversation. The
// settings section chooses the provider and model and stores keys; storing
// a key needs a Secret Service, which the `ui.browser.keyring` run provides.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { withApp, screenshot } from './support/harness.mjs';
import { startFakeProvider } from './support/fake_provider.mjs';

const RAFFLESIA = 4;
const HABITAT = 3;

async function withAssistant(t, body, { prefs = {}, anthropicModels } = {}) {
  const fake = await startFakeProvider({ anthropicModels });
  try {
    await withApp(t, { coreOnly: true, env: { TK_SERVICES_BASE: fake.base } }, async ({ server, page }) => {
      const before = await server.ipc('prefs_get');
      await server.ipc('prefs_set', { p: { ...before, aiProvider: 'local', aiModelLocal: 'qwen-uji', aiLocalUrl: fake.localUrl, ...prefs } });
      const project = path.join(server.home, 'Asisten.tanakora');
      await server.ipc('project_create', { path: project, title: 'Asisten', sample: true, blankColumns: false });
      await page.evaluate((p) => localStorage.setItem('tk.update.reopen', p), project);
      await page.reload();
      await page.getByTestId('home').waitFor({ timeout: 60000 });
      await body({ server, page, fake, project });
    });
  } finally {
    await fake.stop();
  }
}

async function openPanel(page) {
  await page.evaluate(() => window.__tkFrame.menu('ai-assistant'));
  const panel = page.getByTestId('assistant');
  await panel.waitFor();
  return panel;
}

async function ask(panel, text) {
  const field = panel.getByLabel('Pesan untuk asisten');
  await field.waitFor();
  await panel.page().waitForFunction(() => !document.querySelector('[aria-label="Pesan untuk asisten"]').disabled);
  await field.fill(text);
  await field.press('Enter');
}

const toolMessages = (req) => req.body.messages.filter((m) => m.role === 'tool');

test('assistant: reads with cari and baca_entitas, approves one write and refuses another', async (t) => {
  await withAssistant(t, async ({ server, page, fake }) => {
    const panel = await openPanel(page);
    // Ready: the examples fill the field without sending.
    await panel.getByRole('button', { name: /Rangkum isi topik Deskripsi/ }).click();
    assert.equal(await panel.getByLabel('Pesan untuk asisten').inputValue(), 'Rangkum isi topik Deskripsi entitas yang sedang dibuka.');
    assert.equal(fake.requests.length, 0);
    assert.equal(await panel.getByTestId('assistant-model').innerText(), 'Lokal · qwen-uji');

    fake.script.push(
      { calls: [['cari', { teks: 'Rafflesia' }], ['baca_entitas', { id: RAFFLESIA }]] },
      { text: '### Hasil\n\n**Rafflesia arnoldii** (id 4) adalah *padma raksasa*.\n\n- habitat hutan\n- `parasit`\n\n<img src=x onerror="window.__xss=1"><script>window.__xss=2</script>' },
    );
    await ask(panel, 'Apa itu Rafflesia?');
    await panel.getByText('adalah', { exact: false }).waitFor();
    // Both read tools ran through the core and went back to the model.
    const results = toolMessages(fake.requests[1]);
    assert.equal(results.length, 2);
    assert.match(results[0].content, /"scientificName":"Rafflesia arnoldii"/);
    assert.match(results[1].content, /Rafflesia arnoldii/);
    assert.match(fake.requests[0].body.messages.at(-1).content, /^Apa itu Rafflesia\?$/);
    const rows = panel.getByTestId('assistant-call');
    assert.deepEqual(await rows.evaluateAll((els) => els.map((e) => e.dataset.mark)), ['ok', 'ok']);
    assert.match(await rows.first().innerText(), /Mencari di proyek\s*teks: Rafflesia/);
    // The answer's markup is ours; the model's own tags never reach the page.
    const answer = panel.locator('.ai-answer').last();
    assert.equal(await answer.locator('h4').innerText(), 'Hasil');
    assert.equal(await answer.locator('b').innerText(), 'Rafflesia arnoldii');
    assert.equal(await answer.locator('li').count(), 2);
    assert.equal(await answer.locator('img, script').count(), 0);
    assert.match(await answer.innerText(), /<img src=x/);
    assert.equal(await page.evaluate(() => window.__xss), undefined);
    await screenshot(page, 'assistant-read');

    // A write asks first; approving it changes the project and the views.
    await page.evaluate((id) => {
      window.__tkFrame.state.selectedTaxon = id;
      window.__tkFrame.state.view = 'taxa';
    }, RAFFLESIA);
    fake.script.push({ calls: [['tambah_nama_lain', { entitas_id: RAFFLESIA, nama: 'Bunga Padma Uji', jenis: 'daerah', daerah: 'Bengkulu' }]] }, { text: 'Nama ditambahkan.' });
    await ask(panel, 'Tambahkan nama daerah Bunga Padma Uji');
    const card = panel.getByRole('alertdialog', { name: 'Persetujuan perubahan' });
    await card.waitFor();
    await card.getByText('Rafflesia arnoldii').waitFor();
    assert.equal(await card.locator('h3').innerText(), 'Menambah nama lain');
    assert.match(await card.locator('dl').innerText(), /nama\s+Bunga Padma Uji/);
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Setujui');
    // The screen context went with the message.
    assert.match(fake.requests.at(-1).body.messages.at(-1).content, /\(Konteks layar — entitas yang sedang dibuka: id 4\)$/);
    await screenshot(page, 'assistant-approval');
    await card.getByRole('button', { name: 'Setujui' }).click();
    await panel.getByText('Nama ditambahkan.').waitFor();
    const names = (await server.ipc('taxon_get', { id: RAFFLESIA })).altNames.map((a) => a.name);
    assert.ok(names.includes('Bunga Padma Uji'), names.join(', '));
    await page.locator('.view-area').getByText('Bunga Padma Uji').first().waitFor();

    // A refused write changes nothing and tells the model so.
    const habitat = () => server.ipc('taxon_get', { id: RAFFLESIA }).then((d) => d.contents.find((c) => c.topicId === HABITAT)?.html ?? '');
    const kept = await habitat();
    fake.script.push({ calls: [['tulis_isi_topik', { entitas_id: RAFFLESIA, topik_id: HABITAT, isi: '<p>Tulisan yang <b>ditolak</b></p>' }]] }, { text: 'Baik, tidak saya ubah.' });
    await ask(panel, 'Tulis ulang habitatnya');
    await card.waitFor();
    assert.match(await card.innerText(), /Habitat \(menggantikan isi lama\)/);
    assert.match(await card.innerText(), /Isi topik saat ini akan ditimpa/);
    assert.match(await card.locator('.ai-preview').innerText(), /^Tulisan yang ditolak$/);
    await card.getByRole('button', { name: 'Tolak' }).click();
    await panel.getByText('Baik, tidak saya ubah.').waitFor();
    assert.equal(await habitat(), kept);
    assert.equal(toolMessages(fake.requests.at(-1)).at(-1).content, 'Pengguna menolak perubahan ini. Jangan ulangi tanpa diminta.');
    assert.match(await panel.getByTestId('assistant-call').last().innerText(), /Menulis isi topik — ditolak/);

    // Closing and reopening keeps the conversation; a new one empties it.
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });
    await openPanel(page);
    assert.equal(await panel.locator('[data-role="user"]').count(), 3);
    await panel.getByRole('button', { name: 'Percakapan baru' }).click();
    assert.equal(await panel.locator('[data-role]').count(), 0);
    assert.equal(await panel.getByRole('button', { name: 'Percakapan baru' }).isDisabled(), true);
  });
});

test('assistant: hapus_media asks with auto-approve on, and Stop ends a step or an approval', async (t) => {
  await withAssistant(t, async ({ server, page, fake }) => {
    const png = path.join(server.home, 'hapus-uji.png');
    execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=green:size=64x64', '-frames:v', '1', png]);
    const job = await server.ipc('media_import', { paths: [png], categoryId: null, link: { taxonId: RAFFLESIA } });
    assert.equal(typeof job, 'number');
    let mediaId;
    for (let i = 0; i < 200 && !mediaId; i++) {
      const list = await server.ipc('media_list', { categoryId: null, text: '', filter: '', offset: 0, limit: 50 });
      mediaId = list.items.find((m) => m.originalName === 'hapus-uji.png')?.id;
      if (!mediaId) await new Promise((r) => setTimeout(r, 100));
    }
    assert.ok(mediaId, 'the picture was imported');

    const panel = await openPanel(page);
    const card = panel.getByRole('alertdialog', { name: 'Persetujuan perubahan' });
    // Tick "approve all" on the first write: that write runs, and so does the
    // next ordinary one without asking; the permanent deletion still asks.
    fake.script.push(
      { calls: [['tambah_nama_lain', { entitas_id: RAFFLESIA, nama: 'Padma Satu', jenis: 'daerah' }]] },
      { calls: [['tambah_nama_lain', { entitas_id: RAFFLESIA, nama: 'Padma Dua', jenis: 'daerah' }], ['hapus_media', { media_ids: [mediaId] }]] },
      { text: 'Media dihapus.' },
    );
    await ask(panel, 'Tambah dua nama lalu hapus gambarnya');
    await card.waitFor();
    await card.getByLabel('Setujui semua di percakapan ini').check();
    await card.getByText('hapus-uji.png').waitFor();
    assert.equal(await card.locator('h3').innerText(), 'Menghapus media dari koleksi (permanen)');
    assert.match(await card.innerText(), /Berkas dihapus permanen dari proyek beserta semua tautannya\. Tidak bisa diurungkan\./);
    const names = (await server.ipc('taxon_get', { id: RAFFLESIA })).altNames.map((a) => a.name);
    assert.ok(names.includes('Padma Satu') && names.includes('Padma Dua'), names.join(', '));
    await screenshot(page, 'assistant-hapus-media');
    await card.getByRole('button', { name: 'Setujui' }).click();
    await panel.getByText('Media dihapus.').waitFor();
    await assert.rejects(server.ipc('media_get', { id: mediaId }));

    // Stop while a step is in flight: the panel is free at once and the late
    // answer is dropped.
    fake.script.push({ hold: true });
    await ask(panel, 'Pertanyaan yang dihentikan');
    await fake.whenHeld();
    await panel.getByTestId('assistant-working').waitFor();
    await panel.getByRole('button', { name: 'Hentikan' }).click();
    await panel.getByRole('button', { name: 'Kirim' }).waitFor();
    fake.release({ calls: [['cari', { teks: 'tidak dijalankan' }]] });
    await page.waitForTimeout(300);
    assert.equal(await panel.getByText('tidak dijalankan').count(), 0);
    const shown = await panel.locator('[data-role]').evaluateAll((els) => els.map((e) => e.dataset.role));
    assert.equal(shown.at(-1), 'user');

    // Stop while an approval is shown: refused, the rest cancelled, no step.
    fake.script.push({ calls: [['hapus_media', { media_ids: [999999] }], ['cari', { teks: 'Rafflesia' }]] }, { text: 'tidak pernah diminta' });
    const sent = fake.requests.length;
    await ask(panel, 'Hapus media yang tidak ada');
    await card.waitFor();
    await card.getByText('media 999999 (tidak ditemukan)').waitFor();
    await panel.getByRole('button', { name: 'Hentikan' }).click();
    await card.waitFor({ state: 'detached' });
    await panel.getByRole('button', { name: 'Kirim' }).waitFor();
    assert.equal(fake.requests.length, sent + 1);
    assert.deepEqual(fake.script.splice(0), [{ text: 'tidak pernah diminta' }]);
    await screenshot(page, 'assistant-stopped');
    // The history sent with the next message carries both answers.
    fake.script.push({ text: 'Oke.' });
    await ask(panel, 'Lanjut');
    await panel.getByText('Oke.').waitFor();
    const last = toolMessages(fake.requests.at(-1)).slice(-2).map((m) => m.content);
    assert.deepEqual(last, ['Pengguna menolak perubahan ini. Jangan ulangi tanpa diminta.', 'Dibatalkan pengguna.']);
  });
});

test('assistant: the step limit, provider failures and the kept panel place', async (t) => {
  await withAssistant(t, async ({ page, fake }) => {
    const panel = await openPanel(page);
    for (let i = 0; i < 24; i++) fake.script.push({ calls: [['info_proyek', {}]] });
    await ask(panel, 'Kerjakan terus');
    const error = panel.getByTestId('assistant-error');
    await error.waitFor({ timeout: 60000 });
    assert.equal(await error.innerText(), 'Asisten berhenti setelah terlalu banyak langkah. Kirim pesan untuk melanjutkan.');
    assert.equal(fake.requests.length, 24);
    await screenshot(page, 'assistant-step-limit');
    // The next message follows the 24th step's results.
    fake.script.push({ status: 401, body: { error: { message: 'Incorrect API key provided' } } });
    await ask(panel, 'Lanjutkan');
    await panel.getByText(/^Kunci API Model lokal ditolak \(401 Unauthorized\)\. Periksa kunci di Pengaturan\. Incorrect API key provided$/).waitFor();
    const msgs = fake.requests.at(-1).body.messages;
    assert.equal(msgs.at(-2).role, 'tool');
    assert.equal(msgs.at(-1).content, 'Lanjutkan');
    assert.equal(await panel.locator('[data-role="user"]').count(), 2);

    fake.script.push({ drop: true });
    await ask(panel, 'Sekali lagi');
    await panel.getByText(new RegExp(`^Server model lokal tidak aktif di ${fake.localUrl.replace(/[.]/g, '\\.')}\\. Buka LM Studio`)).waitFor();
    assert.equal(await panel.locator('[data-role="user"]').count(), 3);
    await screenshot(page, 'assistant-failure');
    fake.script.shift();
    fake.script.push({ text: 'Sudah pulih.' });
    await ask(panel, 'Coba lagi');
    await panel.getByText('Sudah pulih.').waitFor();
    assert.equal(await error.count(), 0);

    // Dragging the header moves the panel (the full-height panel only a few
    // pixels down) and keeps its place; a smaller
    // window clamps it; a double click restores the default.
    const head = panel.locator('header');
    const box = await head.boundingBox();
    await page.mouse.move(box.x + 60, box.y + 10);
    await page.mouse.down();
    await page.mouse.move(box.x - 300, box.y + 110, { steps: 5 });
    await page.mouse.up();
    const geo = await page.evaluate(() => JSON.parse(localStorage.getItem('tk.ai.geo')));
    assert.deepEqual([Math.round(geo.x), Math.round(geo.y)], [1360 - 420 - 16 - 360, 860 - 796 - 8]);
    await page.setViewportSize({ width: 800, height: 500 });
    await page.waitForFunction(() => {
      const r = document.querySelector('[data-testid="assistant"]').getBoundingClientRect();
      return r.right <= 800 - 8 + 0.5 && r.bottom <= 500 - 8 + 0.5 && r.height >= 320;
    });
    await head.dblclick({ position: { x: 30, y: 10 } });
    const restored = await page.evaluate(() => JSON.parse(localStorage.getItem('tk.ai.geo')));
    assert.equal(restored.y, 48);
    assert.equal(restored.h, 500 - 64);
  });
});
