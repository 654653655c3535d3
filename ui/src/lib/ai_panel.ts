// The assistant panel's rules that need no component: which provider and
// model the preferences name, and where the floating panel may sit.

export const PROVIDERS = ['anthropic', 'openai', 'gemini', 'local'] as const;
export type ProviderId = (typeof PROVIDERS)[number];

const SHORT: Record<string, string> = { anthropic: 'Claude', openai: 'OpenAI', gemini: 'Gemini', local: 'Lokal' };

export function providerOf(prefs: Record<string, unknown> | null | undefined): string {
  const p = prefs?.aiProvider;
  return typeof p === 'string' && p !== '' ? p : 'anthropic';
}

export function modelKey(provider: string): string {
  if (provider === 'openai') return 'aiModelOpenai';
  if (provider === 'gemini') return 'aiModelGemini';
  if (provider === 'local') return 'aiModelLocal';
  return 'aiModelAnthropic';
}

export function modelOf(prefs: Record<string, unknown> | null | undefined, provider: string): string {
  const m = prefs?.[modelKey(provider)];
  return typeof m === 'string' ? m : '';
}

export function providerShortName(provider: string): string {
  return SHORT[provider] ?? SHORT.anthropic;
}

// What the panel says while it cannot be used yet. A local server needs no
// key and costs nothing; only its model is missing.
export function panelIntro(provider: string): { lead: string; text: string } {
  if (provider === 'local')
    return { lead: 'Model lokal belum dipilih.', text: 'Asisten memakai server model di komputer ini, tanpa kunci API dan tanpa biaya. Hubungkan servernya dan pilih model di Pengaturan.' };
  return { lead: 'Bawa kunci API sendiri.', text: `Asisten memakai akun ${providerShortName(provider)} Anda; biaya pemakaian ditagih langsung oleh penyedianya.` };
}

// The message field's hint; `newLine` is the key for a new line as this
// desktop writes it.
export function fieldPlaceholder(ready: boolean, provider: string, newLine: string): string {
  if (ready) return `Tulis pesan… (Enter kirim, ${newLine} baris baru)`;
  return provider === 'local' ? 'Pilih model lokal dulu di Pengaturan' : 'Atur kunci API dulu di Pengaturan';
}

export function headerModelText(provider: string, model: string): string {
  return `${providerShortName(provider)} · ${model || 'model belum dipilih'}`;
}

export function panelReady(status: Record<string, boolean> | null, provider: string, model: string): boolean {
  return !!status && status[provider] === true && model !== '';
}

// ---- geometry ----------------------------------------------------------------

export interface Geo {
  x: number;
  y: number;
  h: number;
}

export const MIN_H = 320;
export const TOP_MIN = 40;

export function panelWidth(winW: number): number {
  return Math.min(420, winW * 0.92);
}

export function defaultGeo(winW: number, winH: number): Geo {
  return clampGeo({ x: winW - panelWidth(winW) - 16, y: 48, h: winH - 64 }, winW, winH);
}

// Height first, then the place; in a window too small for the limits the
// lower bound wins, so the panel's header stays reachable.
export function clampGeo(g: Geo, winW: number, winH: number): Geo {
  const w = panelWidth(winW);
  const h = Math.max(MIN_H, Math.min(g.h, winH - 48));
  const x = Math.max(8, Math.min(g.x, winW - w - 8));
  const y = Math.max(TOP_MIN, Math.min(g.y, winH - h - 8));
  return { x, y, h };
}

export function parseGeo(text: string | null): Geo | null {
  if (!text) return null;
  try {
    const v = JSON.parse(text) as Record<string, unknown>;
    if (!v || typeof v !== 'object') return null;
    const { x, y, h } = v;
    if ([x, y, h].every((n) => typeof n === 'number' && Number.isFinite(n))) return { x: x as number, y: y as number, h: h as number };
  } catch {
    /* a damaged memory only loses the place */
  }
  return null;
}

// Dragging the top edge moves it while the bottom edge stays put.
export function dragTopEdge(start: Geo, dy: number, winW: number, winH: number): Geo {
  const bottom = start.y + start.h;
  const y = Math.max(TOP_MIN, Math.min(start.y + dy, bottom - MIN_H));
  return clampGeo({ x: start.x, y, h: bottom - y }, winW, winH);
}

export function dragBottomEdge(start: Geo, dy: number, winW: number, winH: number): Geo {
  const h = Math.max(MIN_H, Math.min(start.h + dy, winH - start.y - 8));
  return clampGeo({ x: start.x, y: start.y, h }, winW, winH);
}
