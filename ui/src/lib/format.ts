// Formatting shared by every screen: Indonesian numbers, byte sizes, stored
// times, relative times, scientific names and failure texts. Pure functions,
// so that screens and tests agree on one form.

const grouping = new Intl.NumberFormat('id-ID', { maximumFractionDigits: 0, useGrouping: true });

// 12345 → "12.345". Whole numbers only: counts are what the screens show.
export function fmtNumber(n: number | null | undefined): string {
  if (n === null || n === undefined || !Number.isFinite(n)) return '0';
  return grouping.format(Math.round(n));
}

export function fmtPercent(fraction: number | null | undefined): string {
  const f = typeof fraction === 'number' && Number.isFinite(fraction) ? fraction : 0;
  return `${Math.round(f * 100)}%`;
}

export function fmtBytes(n: number): string {
  if (!Number.isFinite(n) || n < 0) n = 0;
  if (n < 1024) return `${Math.round(n)} B`;
  if (n < 1048576) return `${Math.floor(n / 1024)} KB`;
  return `${(n / 1048576).toFixed(1).replace('.', ',')} MB`;
}

// Stored times are SQLite's datetime('now'): UTC, date and time separated by
// a blank. ISO texts with a "T" carry their own zone (or none: read as UTC
// too, which is how the core writes them).
export function parseStoredTime(text: string | null | undefined): Date | null {
  if (!text) return null;
  const t = text.trim();
  let m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?(Z|[+-]\d{2}:?\d{2})?$/.exec(t);
  if (m) {
    const [, y, mo, d, h, mi, s, frac, zone] = m;
    const ms = frac ? Math.round(Number(`0.${frac}`) * 1000) : 0;
    let utc = Date.UTC(+y, +mo - 1, +d, +h, +mi, s ? +s : 0, ms);
    if (zone && zone !== 'Z') {
      const zm = /^([+-])(\d{2}):?(\d{2})$/.exec(zone)!;
      const off = (+zm[2] * 60 + +zm[3]) * 60000 * (zm[1] === '+' ? 1 : -1);
      utc -= off;
    }
    const date = new Date(utc);
    return Number.isNaN(date.getTime()) || date.getUTCMonth() !== +mo - 1 ? null : date;
  }
  // Day first is the recent-project list's file time, already in the
  // local zone (the core and the window share one clock).
  m = /^(\d{2})-(\d{2})-(\d{4}) (\d{2}):(\d{2})$/.exec(t);
  if (m) {
    const [, d, mo, y, h, mi] = m;
    const date = new Date(+y, +mo - 1, +d, +h, +mi);
    return date.getMonth() === +mo - 1 && date.getDate() === +d ? date : null;
  }
  m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(t);
  if (m) {
    const date = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3]));
    return date.getUTCMonth() === +m[2] - 1 ? date : null;
  }
  return null;
}

const LOCAL_FORM = /^\d{2}-\d{2}-\d{4} /;

const dateTimeFmt = new Intl.DateTimeFormat('id-ID', {
  day: 'numeric',
  month: 'short',
  year: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
});

// "5 Mar 2025, 14.07" in the local zone; a text that is no time stays as it is.
export function fmtDateTime(text: string | null | undefined, timeZone?: string): string {
  if (!text) return '';
  const d = parseStoredTime(text);
  if (!d) return text;
  const f =
    timeZone && !LOCAL_FORM.test(text.trim())
      ? new Intl.DateTimeFormat('id-ID', {
          day: 'numeric',
          month: 'short',
          year: 'numeric',
          hour: '2-digit',
          minute: '2-digit',
          timeZone,
        })
      : dateTimeFmt;
  return f.format(d);
}

export function fmtRelative(text: string | null | undefined, now: number = Date.now(), timeZone?: string): string {
  if (!text) return '';
  const d = parseStoredTime(text);
  if (!d) return text;
  const secs = Math.floor((now - d.getTime()) / 1000);
  if (secs < 60) return 'baru saja';
  if (secs < 3600) return `${Math.floor(secs / 60)} menit lalu`;
  if (secs < 86400) return `${Math.floor(secs / 3600)} jam lalu`;
  if (secs < 7 * 86400) return `${Math.floor(secs / 86400)} hari lalu`;
  return fmtDateTime(text, timeZone);
}

// The core's italic ranks (names/rank_labels.h); a test keeps the two alike.
const ITALIC_RANKS = new Set(['genus', 'species', 'subspecies', 'variety', 'form', 'subvariety']);
const UPRIGHT_WORDS = new Set(['subsp.', 'var.', 'f.', '×', 'subvar.']);

export function escapeHtml(s: string): string {
  return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

// HTML for a scientific name: italic words for genus and below, the rank
// markers upright. The name itself is always escaped.
export function fmtSciName(name: string | null | undefined, rank: string | null | undefined): string {
  const n = name ?? '';
  if (!ITALIC_RANKS.has((rank ?? '').toLowerCase())) return escapeHtml(n);
  return n
    .split(/(\s+)/)
    .map((part) => {
      if (part === '' || /^\s+$/.test(part)) return part;
      const esc = escapeHtml(part);
      return UPRIGHT_WORDS.has(part) ? esc : `<i>${esc}</i>`;
    })
    .join('');
}

// Suffixes of names above the genus (families, orders, tribes, …), which are
// written upright.
const ABOVE_GENUS = /^[A-Z][a-z]+(aceae|idae|inae|oideae|ales|ineae|eae|ini|oidea|phyta|opsida|mycota|mycetes)$/;

// A scientific name whose rank is not known (the change log keeps only the
// name): one word with a family-like ending is above the genus, anything
// else is read as genus or below.
export function fmtLoggedName(name: string): string {
  const n = name.trim();
  return fmtSciName(n, ABOVE_GENUS.test(n) ? 'family' : 'species');
}

// The text of any failure: the core rejects with strings, code with Errors.
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (e && typeof e === 'object' && 'message' in e && typeof (e as { message: unknown }).message === 'string') {
    return (e as { message: string }).message;
  }
  try {
    return JSON.stringify(e) ?? String(e);
  } catch {
    return String(e);
  }
}

export function stripErrorPrefix(s: string): string {
  return s.replace(/^Error: /, '');
}

// The last component of a path, ignoring trailing slashes.
export function baseName(path: string): string {
  const trimmed = path.replace(/[/\\]+$/, '');
  const i = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  return i >= 0 ? trimmed.slice(i + 1) : trimmed;
}
