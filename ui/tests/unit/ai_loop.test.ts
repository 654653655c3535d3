import { describe, expect, it } from 'vitest';
import {
  CANCELLED_TEXT,
  EMPTY_ISI_TEXT,
  REFUSED_TEXT,
  STEP_LIMIT,
  STEP_LIMIT_TEXT,
  approvalNotice,
  approvalRows,
  callSummary,
  decideCall,
  entityLabel,
  forStep,
  isiPreview,
  mediaLabel,
  newConversation,
  resetConversation,
  runLoop,
  screenContext,
  stopLoop,
  type AiStepReply,
  type Call,
  type LoopDeps,
  type Msg,
  type ToolInfo,
} from '../../src/lib/ai_loop';

const tool = (name: string, label: string, jenis: string, selaluTanya = false): ToolInfo => ({
  name,
  label,
  description: '',
  schema: { type: 'object', properties: {} },
  jenis,
  selaluTanya,
});
const TOOLS: ToolInfo[] = [
  tool('cari', 'Mencari di proyek', 'baca'),
  tool('cek_status', 'Cek status', 'periksa'),
  tool('tulis_isi_topik', 'Menulis isi topik', 'tulis'),
  tool('tambah_nama', 'Menambah nama', 'tulis'),
  tool('hapus_media', 'Menghapus media', 'tulis', true),
];

const call = (id: string, name: string, input: unknown = {}): Call => ({ id, name, input });
const toolUse = (...calls: Call[]): AiStepReply => ({
  message: { role: 'assistant', text: '', calls, results: [], raw: { k: 1 }, provider: 'local' },
  stop: 'tool_use',
  model: 'm',
});
const answer = (text: string, stop = 'end'): AiStepReply => ({
  message: { role: 'assistant', text, calls: [], results: [], raw: null, provider: 'local' },
  stop,
  model: 'm',
});
const tick = () => new Promise((r) => setTimeout(r, 0));

// A stand-in core: steps answer from a script (a function may hold the
// answer back), tools answer ok or throw.
function fake(steps: (AiStepReply | (() => Promise<AiStepReply>))[], opts: { toolFails?: string[] } = {}) {
  const sent: Msg[][] = [];
  const ran: string[] = [];
  let cancels = 0;
  let changes = 0;
  const deps: LoopDeps = {
    toolsList: async () => TOOLS,
    step: async (m) => {
      sent.push(structuredClone(m));
      const next = steps.shift();
      if (!next) throw 'naskah habis';
      return typeof next === 'function' ? next() : next;
    },
    tool: async (name) => {
      ran.push(name);
      if (opts.toolFails?.includes(name)) throw 'disk penuh';
      return { id: 'core-id', name, output: `hasil ${name}`, isError: false };
    },
    cancel: async () => {
      cancels++;
      throw 'abaikan';
    },
    taxonName: async (id) => (id === 99 ? Promise.reject('tidak ada') : `Takson ${id}`),
    mediaName: async (id) => (id === 99 ? Promise.reject('tidak ada') : `berkas${id}.jpg`),
    dataChanged: () => changes++,
  };
  return {
    deps,
    sent,
    ran,
    get cancels() {
      return cancels;
    },
    get changes() {
      return changes;
    },
  };
}

async function approveWhenAsked(conv: ReturnType<typeof newConversation>, answers: boolean[]) {
  for (const a of answers) {
    while (!conv.pending) await tick();
    conv.pending.resolve(a);
    await tick();
  }
}

describe('the agent loop', () => {
  it('reads without asking, sends results back and ends on an answer', async () => {
    const conv = newConversation();
    const f = fake([toolUse(call('c1', 'cari', { teks: 'Rafflesia' }), call('c2', 'cek_status')), answer('Selesai.')]);
    await runLoop(conv, 'Cari Rafflesia', 'Konteks layar — topik aktif: id 3', '/p', f.deps);
    expect(f.ran).toEqual(['cari', 'cek_status']);
    expect(conv.msgs.map((m) => m.role)).toEqual(['user', 'assistant', 'tool', 'assistant']);
    expect(conv.msgs[0].text).toBe('Cari Rafflesia\n\n(Konteks layar — topik aktif: id 3)');
    expect(conv.msgs[1].done).toEqual({ c1: 'ok', c2: 'ok' });
    // The result answers the call's id, not the one the tool wrote.
    expect(conv.msgs[2].results).toEqual([
      { id: 'c1', name: 'cari', output: 'hasil cari', isError: false },
      { id: 'c2', name: 'cek_status', output: 'hasil cek_status', isError: false },
    ]);
    // The second step carried the whole history without the panel's keys.
    expect(f.sent[1].map((m) => Object.keys(m).sort().join())).toEqual([
      'calls,results,role,text',
      'calls,provider,raw,results,role,text',
      'calls,results,role,text',
    ]);
    expect(f.changes).toBe(1);
    expect(conv.busy).toBe(false);
    expect(conv.error).toBe('');
  });

  it('asks before writing and keeps the refusal in the history', async () => {
    const conv = newConversation();
    const f = fake([
      toolUse(call('w1', 'tambah_nama', { entitas_id: 4 }), call('w2', 'tambah_nama', { entitas_id: 5 })),
      answer('ok'),
    ]);
    const loop = runLoop(conv, 'tambah', '', '/p', f.deps);
    await approveWhenAsked(conv, [true, false]);
    await loop;
    expect(f.ran).toEqual(['tambah_nama']);
    expect(conv.msgs[1].done).toEqual({ w1: 'ok', w2: 'ditolak' });
    expect(conv.msgs[2].results[1]).toEqual({ id: 'w2', name: 'tambah_nama', output: REFUSED_TEXT, isError: true });
  });

  it('auto-approves writes but still asks for permanent media deletion', async () => {
    const conv = newConversation();
    conv.autoApprove = true;
    conv.project = '/p';
    const f = fake([
      toolUse(call('a', 'tambah_nama', { entitas_id: 4 }), call('b', 'hapus_media', { media_ids: [1] })),
      answer('ok'),
    ]);
    const loop = runLoop(conv, 'x', '', '/p', f.deps);
    while (!conv.pending) await tick();
    expect(conv.pending.call.name).toBe('hapus_media');
    expect(f.ran).toEqual(['tambah_nama']);
    conv.pending.resolve(true);
    await loop;
    expect(f.ran).toEqual(['tambah_nama', 'hapus_media']);
  });

  it('answers unknown tools, empty topic texts and failing tools without stopping', async () => {
    const conv = newConversation();
    const f = fake(
      [
        toolUse(
          call('u', 'hapus_semua'),
          call('e', 'tulis_isi_topik', { entitas_id: 1, topik_id: 1, isi: '<p> &nbsp;</p>' }),
          call('t', 'cari'),
        ),
        answer('maaf'),
      ],
      { toolFails: ['cari'] },
    );
    await runLoop(conv, 'x', '', '/p', f.deps);
    expect(f.ran).toEqual(['cari']);
    expect(conv.msgs[2].results.map((r) => [r.output, r.isError])).toEqual([
      ['Tool tidak dikenal: hapus_semua', true],
      [EMPTY_ISI_TEXT, true],
      ['Galat: disk penuh', true],
    ]);
    expect(conv.msgs[1].done).toEqual({ e: 'ditolak', t: 'error' });
    expect(f.changes).toBe(0);
    expect(conv.msgs).toHaveLength(4);
  });

  it('notes refusals and cut answers, and goes on after a tool_use without calls', async () => {
    const conv = newConversation();
    const f = fake([toolUse(), answer('terpotong', 'max_tokens')]);
    await runLoop(conv, 'x', '', '/p', f.deps);
    expect(conv.msgs.map((m) => m.role)).toEqual(['user', 'assistant', 'tool', 'assistant']);
    expect(conv.msgs[2].results).toEqual([]);
    expect(conv.msgs[3].note).toBe('Balasan terpotong karena terlalu panjang.');
    await runLoop(conv, 'y', '', '/p', fake([answer('tidak', 'refusal')]).deps);
    expect(conv.msgs[5].note).toBe('Model menolak permintaan ini.');
  });

  it('stops after the step limit with the last results kept for the next message', async () => {
    const conv = newConversation();
    const f = fake(Array.from({ length: STEP_LIMIT }, (_, i) => toolUse(call(`c${i}`, 'cari'))));
    await runLoop(conv, 'terus', '', '/p', f.deps);
    expect(f.sent).toHaveLength(STEP_LIMIT);
    expect(conv.error).toBe(STEP_LIMIT_TEXT);
    expect(conv.msgs.at(-1)?.role).toBe('tool');
    const g = fake([answer('lanjut')]);
    await runLoop(conv, 'lanjutkan', '', '/p', g.deps);
    expect(conv.error).toBe('');
    const history = g.sent[0];
    expect(history.at(-2)?.results[0].id).toBe(`c${STEP_LIMIT - 1}`);
    expect(history.at(-1)?.text).toBe('lanjutkan');
  });

  it('keeps the history when a step fails', async () => {
    const conv = newConversation();
    await runLoop(conv, 'satu', '', '/p', fake([answer('jawab')]).deps);
    const f = fake([
      () => Promise.reject('Kunci API Model lokal ditolak (401 Unauthorized). Periksa kunci di Pengaturan. salah'),
    ]);
    await runLoop(conv, 'dua', '', '/p', f.deps);
    expect(conv.error).toMatch(/^Kunci API Model lokal ditolak/);
    expect(conv.msgs.map((m) => m.display ?? m.text)).toEqual(['satu', 'jawab', 'dua']);
    expect(conv.busy).toBe(false);
  });

  it('drops a step answered after Stop and frees the conversation at once', async () => {
    const conv = newConversation();
    let release!: (r: AiStepReply) => void;
    const f = fake([() => new Promise((r) => (release = r))]);
    conv.project = '/p';
    const loop = runLoop(conv, 'lama', '', '/p', f.deps);
    await tick();
    stopLoop(conv, f.deps);
    expect(conv.busy).toBe(false);
    expect(f.cancels).toBe(1);
    release(toolUse(call('c', 'cari')));
    await loop;
    expect(conv.msgs.map((m) => m.role)).toEqual(['user']);
    expect(f.ran).toEqual([]);
  });

  it('Stop during an approval refuses it, cancels the rest and sends no further step', async () => {
    const conv = newConversation();
    const f = fake([toolUse(call('a', 'tambah_nama', { entitas_id: 4 }), call('b', 'cari')), answer('tidak dikirim')]);
    const loop = runLoop(conv, 'x', '', '/p', f.deps);
    while (!conv.pending) await tick();
    stopLoop(conv, f.deps);
    await loop;
    expect(f.sent).toHaveLength(1);
    expect(f.ran).toEqual([]);
    expect(conv.msgs[2].results.map((r) => r.output)).toEqual([REFUSED_TEXT, CANCELLED_TEXT]);
    expect(conv.msgs[1].done).toEqual({ a: 'ditolak' });
    expect(conv.pending).toBeNull();
  });

  it('a new conversation during an approval leaves the old loop nothing to add', async () => {
    const conv = newConversation();
    const f = fake([toolUse(call('a', 'tambah_nama', { entitas_id: 4 })), answer('lama')]);
    const old = runLoop(conv, 'lama', '', '/p', f.deps);
    while (!conv.pending) await tick();
    resetConversation(conv, f.deps);
    expect(conv).toMatchObject({ msgs: [], busy: false, pending: null, autoApprove: false, error: '' });
    const g = fake([answer('baru')]);
    await runLoop(conv, 'baru', '', '/p', g.deps);
    await old;
    expect(g.sent[0].map((m) => m.text)).toEqual(['baru']);
    expect(conv.msgs.map((m) => m.text)).toEqual(['baru', 'baru']);
    expect(f.ran).toEqual([]);
  });

  it('sends no step before the core has answered the cut of the conversation it replaces', async () => {
    const conv = newConversation();
    const f = fake([answer('B')]);
    let answered!: () => void;
    f.deps.cancel = () => new Promise((r) => (answered = () => r(null)));
    const loop = runLoop(conv, 'di B', '', '/b', f.deps);
    for (let i = 0; i < 5; i++) await tick();
    expect(f.sent).toHaveLength(0);
    answered();
    expect(await loop).toBe(true);
    expect(f.sent[0].map((m) => m.text)).toEqual(['di B']);
  });

  it('starts afresh when another project is open', async () => {
    const conv = newConversation();
    await runLoop(conv, 'di A', '', '/a', fake([answer('A')]).deps);
    conv.autoApprove = true;
    const f = fake([answer('B')]);
    await runLoop(conv, 'di B', '', '/b', f.deps);
    expect(f.sent[0].map((m) => m.text)).toEqual(['di B']);
    expect(conv.project).toBe('/b');
    expect(conv.autoApprove).toBe(false);
  });
});

describe('call decisions and approval texts', () => {
  it.each([
    ['read', 'cari', {}, false, false, 'run'],
    ['check', 'cek_status', {}, false, false, 'run'],
    ['write', 'tambah_nama', {}, false, false, 'ask'],
    ['write with auto-approve', 'tambah_nama', {}, false, true, 'run'],
    ['always-ask with auto-approve', 'hapus_media', {}, false, true, 'ask'],
    ['stopped', 'cari', {}, true, false, 'answer'],
    ['topic text with words', 'tulis_isi_topik', { isi: '<p>Daun</p>' }, false, false, 'ask'],
    ['topic text missing', 'tulis_isi_topik', {}, false, true, 'answer'],
  ])('%s', (_n, name, input, stopped, auto, kind) => {
    expect(decideCall(call('x', name, input), TOOLS, stopped, auto).kind).toBe(kind);
  });

  it('labels entities and media with fallbacks', async () => {
    const taxon = async (id: number) => (id === 99 ? Promise.reject('x') : `T${id}`);
    const media = async (id: number) => (id === 99 ? Promise.reject('x') : `m${id}.jpg`);
    expect(await entityLabel('tambah_nama', { entitas_id: 4 }, taxon)).toBe('T4');
    expect(await entityLabel('tambah_nama', { entitas_id: 99 }, taxon)).toBe('entitas 99 (tidak ditemukan)');
    expect(await entityLabel('x', { entitas_ids: [1, 2] }, taxon)).toBe('T1, T2 (2 entitas)');
    expect(await entityLabel('x', { entitas_ids: [1, 2, 3, 4, 5, 99, 7] }, taxon)).toBe(
      'T1, T2, T3, T4, T5, id 99, … (7 entitas)',
    );
    expect(await entityLabel('x', { entitas_ids: [1] }, taxon)).toBe('T1');
    expect(await entityLabel('ekspor', { entitas_id: 0 }, taxon)).toBe('Semua entitas');
    expect(await entityLabel('cari', {}, taxon)).toBe('');
    expect(await mediaLabel('hapus_media', { media_ids: [1, 99] }, media)).toBe('m1.jpg, media 99 (tidak ditemukan)');
    expect(await mediaLabel('lepas_media', { semua: true, media_ids: [1] }, media)).toBe('Semua media entitas ini');
    expect(await mediaLabel('hapus_media', { media_ids: [1, 2, 3, 4, 5, 6, 7, 8, 9] }, media)).toMatch(
      /m8\.jpg, … \(9 berkas\)$/,
    );
    expect(await mediaLabel('tambah_nama', { media_ids: [1] }, media)).toBe('');
  });

  it('lists the input on the approval card', () => {
    const topics = [{ id: 3, title: 'Habitat' }];
    const c = call('x', 'tulis_isi_topik', {
      entitas_id: 4,
      topik_id: 3,
      isi: '<p>a</p>',
      sumber_data: ['gbif', 'inat'],
      batas: 5,
    });
    expect(approvalRows({ call: c, entity: 'Rafflesia arnoldii', media: '' }, topics)).toEqual([
      { term: 'Entitas', value: 'Rafflesia arnoldii', italic: true },
      { term: 'Topik', value: 'Habitat (menggantikan isi lama)' },
      { term: 'sumber data', value: 'gbif, inat' },
      { term: 'batas', value: '5' },
    ]);
    const add = call('x', 'tulis_isi_topik', { topik_id: 8, mode: 'tambah' });
    expect(approvalRows({ call: add, entity: '', media: '' }, topics)).toEqual([
      { term: 'Topik', value: 'topik 8 (ditambahkan di akhir)' },
    ]);
    expect(approvalNotice(add)).toBe('');
    expect(approvalNotice(c)).toMatch(/^Isi topik saat ini akan ditimpa/);
    expect(approvalNotice(call('x', 'hapus_media'))).toMatch(/^Berkas dihapus permanen/);
  });

  it('previews the text and summarises the call', () => {
    expect(isiPreview({ isi: '<p>Daun  <i>tunggal</i></p>\n<p>bulat</p>' })).toBe('Daun tunggal bulat');
    expect(isiPreview({ isi: 'é'.repeat(1300) })).toBe(`${'é'.repeat(1200)}…`);
    expect(isiPreview({})).toBeNull();
    expect(callSummary({ teks: 'Rafflesia', batas: 5, isi: 'x', ids: [1, 2] })).toBe(
      'teks: Rafflesia · batas: 5 · ids: [1,2]',
    );
    expect(screenContext('taxa', 4, '3')).toBe('Konteks layar — entitas yang sedang dibuka: id 4; topik aktif: id 3');
    expect(screenContext('taxa', null, 'all')).toBe('');
    expect(screenContext('media', 4, '3')).toBe('');
    expect(forStep([{ role: 'user', text: 't', display: 'd', note: 'n', done: {}, calls: [], results: [] }])).toEqual([
      { role: 'user', text: 't', calls: [], results: [] },
    ]);
  });
});
