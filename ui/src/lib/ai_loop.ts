// The assistant's agent loop and the rules around it. The core keeps no
// conversation: the whole history lives here and goes whole with every
// `ai_step`. Everything the loop needs from the outside (the core, the
// user's approval, the views) comes in through `LoopDeps`, so the loop's
// decisions can be run against stand-ins.

export interface Call {
  id: string;
  name: string;
  input: unknown;
}

export interface ToolResult {
  id: string;
  name: string;
  output: string;
  isError: boolean;
}

export type DoneMark = 'ok' | 'error' | 'ditolak';

export interface Msg {
  role: string;
  text: string;
  calls: Call[];
  results: ToolResult[];
  raw?: unknown;
  provider?: string;
  // Kept by the panel only; stripped before every step.
  display?: string;
  note?: string;
  done?: Record<string, DoneMark>;
}

export interface AiStepReply {
  message: Msg;
  stop: string;
  model: string;
}

export interface ToolInfo {
  name: string;
  label: string;
  description: string;
  schema: Record<string, unknown>;
  jenis: string;
  selaluTanya: boolean;
}

export interface Approval {
  seq: number;
  call: Call;
  tool: ToolInfo;
  entity: string;
  media: string;
  resolve: (approve: boolean) => void;
}

// One running loop. `stopped` is its stop flag; a loop whose run is no
// longer the conversation's current one adds nothing more to it. Runs are
// kept here by id, outside the conversation, because the conversation may
// be reactive state whose copies of an object are not the object itself.
export interface LoopRun {
  stopped: boolean;
  // What the loop waits for: a step (nothing of it is kept after Stop) or
  // a tool call (its result is).
  waiting: 'step' | 'tool' | 'user' | null;
}

const runs = new Map<number, LoopRun>();
let lastRun = 0;
let lastApproval = 0;

export interface Conversation {
  project: string;
  msgs: Msg[];
  busy: boolean;
  error: string;
  pending: Approval | null;
  autoApprove: boolean;
  tools: ToolInfo[];
  runId: number;
}

export interface LoopDeps {
  toolsList(): Promise<ToolInfo[]>;
  step(messages: Msg[]): Promise<AiStepReply>;
  tool(name: string, input: unknown): Promise<ToolResult>;
  cancel(): Promise<unknown>;
  taxonName(id: number): Promise<string>;
  mediaName(id: number): Promise<string>;
  dataChanged(): void;
}

export const STEP_LIMIT = 24;
export const STEP_LIMIT_TEXT = 'Asisten berhenti setelah terlalu banyak langkah. Kirim pesan untuk melanjutkan.';
export const CANCELLED_TEXT = 'Dibatalkan pengguna.';
export const REFUSED_TEXT = 'Pengguna menolak perubahan ini. Jangan ulangi tanpa diminta.';
export const EMPTY_ISI_TEXT =
  'Ditolak otomatis: isi kosong. tulis_isi_topik hanya untuk menulis teks, bukan untuk menghapus. Bila tidak ada tool yang sesuai, sampaikan kepada pengguna.';

export function newConversation(): Conversation {
  return { project: '', msgs: [], busy: false, error: '', pending: null, autoApprove: false, tools: [], runId: 0 };
}

export function failureText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return JSON.stringify(e);
}

// What the user is looking at, for the model.
export function screenContext(view: string, selectedTaxon: number | null, wsTopic: string | null): string {
  const parts: string[] = [];
  if (view === 'taxa' && selectedTaxon !== null) parts.push(`entitas yang sedang dibuka: id ${selectedTaxon}`);
  if (view === 'taxa' && wsTopic !== null && wsTopic !== '' && wsTopic !== 'all')
    parts.push(`topik aktif: id ${wsTopic}`);
  return parts.length ? `Konteks layar — ${parts.join('; ')}` : '';
}

export function userMessage(typed: string, context: string): Msg {
  return { role: 'user', text: context ? `${typed}\n\n(${context})` : typed, display: typed, calls: [], results: [] };
}

// The conversation as the core reads it: without the panel's own keys.
export function forStep(msgs: Msg[]): Msg[] {
  return msgs.map((m) => {
    const out: Msg = { role: m.role, text: m.text, calls: m.calls ?? [], results: m.results ?? [] };
    if (m.raw !== undefined) out.raw = m.raw;
    if (m.provider !== undefined) out.provider = m.provider;
    return out;
  });
}

export function stopNote(stop: string): string | undefined {
  if (stop === 'refusal') return 'Model menolak permintaan ini.';
  if (stop === 'max_tokens') return 'Balasan terpotong karena terlalu panjang.';
  return undefined;
}

export function htmlToText(html: string): string {
  return html
    .replace(/<[^>]*>/g, ' ')
    .replace(/&nbsp;/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}

function inputObject(input: unknown): Record<string, unknown> {
  return input && typeof input === 'object' && !Array.isArray(input) ? (input as Record<string, unknown>) : {};
}

export function needsApproval(tool: ToolInfo, autoApprove: boolean): boolean {
  return tool.jenis === 'tulis' && (!autoApprove || tool.selaluTanya);
}

// What happens to one call before anything runs: answered at once, or
// asked of the user, or run.
export type Decision =
  | { kind: 'answer'; result: ToolResult; mark?: DoneMark }
  | { kind: 'ask'; tool: ToolInfo }
  | { kind: 'run'; tool: ToolInfo };

export function decideCall(call: Call, tools: ToolInfo[], stopped: boolean, autoApprove: boolean): Decision {
  const tool = tools.find((t) => t.name === call.name);
  const answer = (output: string, mark?: DoneMark): Decision => ({
    kind: 'answer',
    result: { id: call.id, name: call.name, output, isError: true },
    mark,
  });
  if (!tool) return answer(`Tool tidak dikenal: ${call.name}`);
  if (stopped) return answer(CANCELLED_TEXT);
  if (tool.jenis === 'tulis' && tool.name === 'tulis_isi_topik') {
    const isi = inputObject(call.input).isi;
    if (htmlToText(typeof isi === 'string' ? isi : '') === '') return answer(EMPTY_ISI_TEXT, 'ditolak');
  }
  return needsApproval(tool, autoApprove) ? { kind: 'ask', tool } : { kind: 'run', tool };
}

// ---- approval labels -------------------------------------------------------

function positiveId(v: unknown): number | null {
  return typeof v === 'number' && Number.isFinite(v) && v !== 0 ? v : null;
}

export async function entityLabel(
  tool: string,
  input: unknown,
  taxonName: (id: number) => Promise<string>,
): Promise<string> {
  const inp = inputObject(input);
  const one = positiveId(inp.entitas_id);
  if (one !== null) {
    try {
      return await taxonName(one);
    } catch {
      return `entitas ${one} (tidak ditemukan)`;
    }
  }
  const ids = Array.isArray(inp.entitas_ids) ? inp.entitas_ids : [];
  if (ids.length) {
    const names = await Promise.all(
      ids.slice(0, 6).map(async (id) => {
        try {
          return await taxonName(Number(id));
        } catch {
          return `id ${id}`;
        }
      }),
    );
    const joined = names.join(', ');
    if (ids.length > 6) return `${joined}, … (${ids.length} entitas)`;
    if (ids.length >= 2) return `${joined} (${ids.length} entitas)`;
    return joined;
  }
  return tool === 'ekspor' || tool === 'lengkapi_klasifikasi' ? 'Semua entitas' : '';
}

export async function mediaLabel(
  tool: string,
  input: unknown,
  mediaName: (id: number) => Promise<string>,
): Promise<string> {
  if (tool !== 'lepas_media' && tool !== 'hapus_media') return '';
  const inp = inputObject(input);
  if (inp.semua === true) return 'Semua media entitas ini';
  const ids = Array.isArray(inp.media_ids) ? inp.media_ids : [];
  const names = await Promise.all(
    ids.slice(0, 8).map(async (id) => {
      try {
        return await mediaName(Number(id));
      } catch {
        return `media ${id} (tidak ditemukan)`;
      }
    }),
  );
  const joined = names.join(', ');
  return ids.length > 8 ? `${joined}, … (${ids.length} berkas)` : joined;
}

const APPROVAL_HIDDEN = new Set(['entitas_id', 'entitas_ids', 'topik_id', 'isi', 'mode', 'media_ids', 'semua']);

export interface ApprovalRow {
  term: string;
  value: string;
  italic?: boolean;
}

function valueText(v: unknown): string {
  if (Array.isArray(v)) return v.map((x) => (typeof x === 'string' ? x : JSON.stringify(x))).join(', ');
  if (typeof v === 'string') return v;
  return JSON.stringify(v);
}

export function approvalRows(
  a: { call: Call; entity: string; media: string },
  topics: { id: number; title: string }[],
): ApprovalRow[] {
  const inp = inputObject(a.call.input);
  const rows: ApprovalRow[] = [];
  if (a.entity) rows.push({ term: 'Entitas', value: a.entity, italic: true });
  if ('topik_id' in inp) {
    const t = topics.find((x) => x.id === inp.topik_id);
    let value = t ? t.title : `topik ${valueText(inp.topik_id)}`;
    if (inp.mode === 'tambah') value += ' (ditambahkan di akhir)';
    else if ('mode' in inp || a.call.name === 'tulis_isi_topik') value += ' (menggantikan isi lama)';
    rows.push({ term: 'Topik', value });
  }
  if (a.media) rows.push({ term: 'Media', value: a.media });
  for (const [k, v] of Object.entries(inp)) {
    if (APPROVAL_HIDDEN.has(k)) continue;
    rows.push({ term: k.replace(/_/g, ' '), value: valueText(v) });
  }
  return rows;
}

export function approvalNotice(call: Call): string {
  if (call.name === 'hapus_media')
    return 'Berkas dihapus permanen dari proyek beserta semua tautannya. Tidak bisa diurungkan.';
  if (call.name === 'lepas_media') return 'Berkas tetap ada di koleksi media dan bisa ditautkan lagi.';
  if (call.name === 'tulis_isi_topik' && inputObject(call.input).mode !== 'tambah')
    return 'Isi topik saat ini akan ditimpa (versi lama tetap bisa dipulihkan dari Riwayat).';
  return '';
}

export function isiPreview(input: unknown): string | null {
  const isi = inputObject(input).isi;
  if (isi === undefined) return null;
  const text = htmlToText(typeof isi === 'string' ? isi : valueText(isi));
  const chars = [...text];
  return chars.length > 1200 ? `${chars.slice(0, 1200).join('')}…` : text;
}

// The one-line summary of a call's input in the conversation.
export function callSummary(input: unknown): string {
  return Object.entries(inputObject(input))
    .filter(([k]) => k !== 'isi')
    .map(([k, v]) => `${k}: ${typeof v === 'string' ? v : JSON.stringify(v)}`)
    .join(' · ');
}

// ---- the loop --------------------------------------------------------------

function askApproval(conv: Conversation, call: Call, tool: ToolInfo, deps: LoopDeps): Promise<boolean> {
  return new Promise<boolean>((resolve) => {
    const seq = ++lastApproval;
    const request: Approval = {
      seq,
      call,
      tool,
      entity: '',
      media: '',
      resolve: (approve) => {
        if (conv.pending?.seq === seq) conv.pending = null;
        resolve(approve);
      },
    };
    conv.pending = request;
    // Labels arrive in the background and only while this call still waits.
    const still = () => conv.pending?.seq === seq;
    void entityLabel(call.name, call.input, deps.taxonName).then((label) => {
      if (still() && conv.pending) conv.pending.entity = label;
    });
    void mediaLabel(call.name, call.input, deps.mediaName).then((label) => {
      if (still() && conv.pending) conv.pending.media = label;
    });
  });
}

async function runCall(
  conv: Conversation,
  run: LoopRun,
  call: Call,
  deps: LoopDeps,
): Promise<{ result: ToolResult; mark?: DoneMark; wrote: boolean }> {
  const d = decideCall(call, conv.tools, run.stopped, conv.autoApprove);
  if (d.kind === 'answer') return { result: d.result, mark: d.mark, wrote: false };
  if (d.kind === 'ask') {
    run.waiting = 'user';
    const approved = await askApproval(conv, call, d.tool, deps);
    if (!approved)
      return {
        result: { id: call.id, name: call.name, output: REFUSED_TEXT, isError: true },
        mark: 'ditolak',
        wrote: false,
      };
  }
  run.waiting = 'tool';
  try {
    const answer = await deps.tool(call.name, call.input ?? {});
    const result: ToolResult = {
      id: call.id,
      name: typeof answer?.name === 'string' ? answer.name : call.name,
      output: typeof answer?.output === 'string' ? answer.output : '',
      isError: answer?.isError === true,
    };
    return { result, mark: result.isError ? 'error' : 'ok', wrote: !result.isError && d.tool.jenis !== 'baca' };
  } catch (e) {
    return {
      result: { id: call.id, name: call.name, output: `Galat: ${failureText(e)}`, isError: true },
      mark: 'error',
      wrote: false,
    };
  }
}

// Runs the loop for one typed message. `projectPath` is the open project's
// folder. Answers false when the message could not even be added (the tool
// catalogue could not be read), so the caller may keep the typed text.
export async function runLoop(
  conv: Conversation,
  typed: string,
  context: string,
  projectPath: string,
  deps: LoopDeps,
): Promise<boolean> {
  if (conv.project !== projectPath) {
    resetConversation(conv, deps);
    conv.project = projectPath;
  }
  const run: LoopRun = { stopped: false, waiting: null };
  const id = ++lastRun;
  runs.set(id, run);
  conv.runId = id;
  conv.busy = true;
  conv.error = '';
  const live = () => conv.runId === id;
  try {
    // The core answers commands side by side: a step sent before it has
    // taken an earlier Stop would be cut by that Stop.
    await cutting;
    if (!live()) return false;
    if (!conv.tools.length) {
      try {
        conv.tools = await deps.toolsList();
      } catch (e) {
        if (live()) conv.error = failureText(e);
        return false;
      }
      if (!live()) return false;
    }
    conv.msgs.push(userMessage(typed, context));
    for (let step = 1; step <= STEP_LIMIT && !run.stopped; step++) {
      let reply: AiStepReply;
      run.waiting = 'step';
      try {
        reply = await deps.step(forStep(conv.msgs));
      } catch (e) {
        if (live() && !run.stopped) conv.error = failureText(e);
        return true;
      }
      if (run.stopped || !live()) return true;
      const message: Msg = {
        ...reply.message,
        calls: reply.message.calls ?? [],
        results: reply.message.results ?? [],
        done: {},
      };
      const note = stopNote(reply.stop);
      if (note) message.note = note;
      conv.msgs.push(message);
      if (reply.stop !== 'tool_use') return true;
      const shown = conv.msgs[conv.msgs.length - 1];
      const results: ToolResult[] = [];
      let wrote = false;
      for (const call of message.calls) {
        const r = await runCall(conv, run, call, deps);
        if (!live()) return true;
        results.push(r.result);
        if (r.mark && shown.done) shown.done[call.id] = r.mark;
        wrote ||= r.wrote;
      }
      conv.msgs.push({ role: 'tool', text: '', calls: [], results });
      if (wrote) deps.dataChanged();
      if (step === STEP_LIMIT && !run.stopped) conv.error = STEP_LIMIT_TEXT;
    }
    return true;
  } finally {
    run.waiting = null;
    runs.delete(id);
    if (live()) {
      conv.busy = false;
      conv.pending = null;
      conv.runId = 0;
    }
  }
}

// The last cut asked of the core, until it has answered.
let cutting: Promise<unknown> = Promise.resolve();
function cut(deps: LoopDeps): void {
  cutting = deps.cancel().catch(() => {});
}

// Stop: the call in flight runs to its end; the rest of its step is
// answered as cancelled and no further step is sent.
// A step in flight ends with the cancel (its provider request is cut) and
// whatever it answers is dropped, so the conversation is free at once; a
// tool call's result is still kept.
export function stopLoop(conv: Conversation, deps: LoopDeps): void {
  const run = runs.get(conv.runId);
  if (run) run.stopped = true;
  conv.pending?.resolve(false);
  cut(deps);
  if (run?.waiting === 'step') {
    conv.runId = 0;
    conv.busy = false;
  }
}

export function resetConversation(conv: Conversation, deps: LoopDeps): void {
  const old = runs.get(conv.runId);
  if (old) old.stopped = true;
  cut(deps);
  const pending = conv.pending;
  conv.runId = 0;
  conv.pending = null;
  pending?.resolve(false);
  conv.msgs = [];
  conv.error = '';
  conv.busy = false;
  conv.autoApprove = false;
}
