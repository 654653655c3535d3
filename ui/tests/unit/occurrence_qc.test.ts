import { describe, expect, it } from 'vitest';
import {
  QC_STORE_KEY, allShownSelected, coordText, keptFilter, keptOffset, kindChips, pageText, qcOptions, qcStoreFields,
  qcStoredFields, severityBadge, summaryText, toggleAllShown, toggleOne, type QcIssue, type QcReport,
} from '../../src/lib/occurrence_qc';
import { memoryStore } from './support/memory_store';

function issue(occurrenceId: number, kind: string, severity = 'periksa'): QcIssue {
  return { occurrenceId, taxonId: 1, scientificName: 'Rafflesia arnoldii', kind, severity, detail: '', latitude: -6.5, longitude: 106.8, countryCode: 'ID', locality: '', source: '' };
}

describe('distances sent to the check', () => {
  it('falls back and clamps as the fields stand', () => {
    const cases: [unknown, unknown, number, number][] = [
      ['', '', 0, 1500],
      [-5, 1500, 0, 1500],
      ['12.5', '0', 12.5, 1500],
      ['abc', 'x', 0, 1500],
      [10, 0.4, 10, 1],
      [null, 800, 0, 800],
      [20, -3, 20, 1],
    ];
    for (const [b, o, wantB, wantO] of cases) expect(qcOptions(b as never, o as never), `${b} / ${o}`).toEqual({ bufferKm: wantB, outlierKm: wantO });
  });

  it('remembers the fields as last run; an unreadable memory counts as none', () => {
    const s = memoryStore();
    expect(qcStoredFields(s)).toEqual({ bufferKm: 10, outlierKm: 1500 });
    qcStoreFields(25, '', s);
    expect(JSON.parse(s.data.get(QC_STORE_KEY)!)).toEqual({ bufferKm: 25, outlierKm: '' });
    expect(qcStoredFields(s)).toEqual({ bufferKm: 25, outlierKm: '' });
    for (const bad of ['{', '[1,2]', 'null', '"teks"', '{"bufferKm":{"a":1}}'])
      expect(qcStoredFields(memoryStore({ [QC_STORE_KEY]: bad })), bad).toEqual({ bufferKm: 10, outlierKm: 1500 });
  });
});

describe('findings, chips and selection', () => {
  const issues = [issue(7, 'bulat', 'info'), issue(3, 'laut'), issue(3, 'duplikat', 'info'), issue(9, 'laut'), issue(4, 'rentang', 'galat')];
  const counts = { bulat: 1, laut: 2, duplikat: 1, rentang: 1, nol: 0 };

  it('shows chips of the kinds that occur, in the order of the kind table', () => {
    expect(kindChips(counts).map((c) => `${c.label} ${c.count}`)).toEqual(['Di laut (spesies darat) 2', 'Di luar rentang 1', 'Duplikat 1', 'Presisi rendah 1']);
    expect(kindChips({})).toEqual([]);
  });

  it('falls back to all findings when the filtered kind is gone after a run', () => {
    expect(keptFilter('laut', counts)).toBe('laut');
    expect(keptFilter('nol', counts)).toBe('');
    expect(keptFilter('pencilan', counts)).toBe('');
    expect(keptFilter('', counts)).toBe('');
  });

  it('keeps the page after a run while it still holds findings, and names it', () => {
    const cases: [number, number, number][] = [
      [0, 0, 0],
      [0, 1500, 0],
      [400, 1500, 400],
      [400, 401, 400],
      [400, 400, 200],
      [1400, 250, 200],
      [250, 1000, 200],
    ];
    for (const [offset, total, want] of cases) expect(keptOffset(offset, total), `${offset} of ${total}`).toBe(want);
    expect(pageText(200, 200, 1234)).toBe('201–400 dari 1.234');
    expect(pageText(1200, 34, 1234)).toBe('1.201–1.234 dari 1.234');
    expect(pageText(0, 0, 0)).toBe('0 dari 0');
  });

  it('selects records, so either row of a record with two findings selects it', () => {
    let sel = toggleOne(new Set(), 3, true);
    const laut = issues.filter((i) => i.kind === 'laut');
    expect(allShownSelected(laut, sel)).toBe(false);
    sel = toggleAllShown(laut, sel);
    expect([...sel].sort()).toEqual([3, 9]);
    expect(allShownSelected(laut, sel)).toBe(true);
    // Both rows of record 3 show as ticked.
    expect(issues.filter((i) => sel.has(i.occurrenceId)).map((i) => i.kind)).toEqual(['laut', 'duplikat', 'laut']);
    expect(toggleAllShown(laut, sel).size).toBe(0);
    // Selecting all shown takes exactly the shown records, dropping others.
    expect([...toggleAllShown(laut, new Set([4]))].sort()).toEqual([3, 9]);
    expect(allShownSelected([], new Set([1]))).toBe(false);
  });

  it('writes badges, summary and coordinates', () => {
    expect(['galat', 'periksa', 'info', 'lain'].map((s) => severityBadge(s))).toEqual([
      { label: 'Salah', style: 'danger' }, { label: 'Periksa', style: 'warn' }, { label: 'Info', style: 'plain' }, { label: 'lain', style: 'plain' },
    ]);
    const r: QcReport = { check: 1, issueCount: 0, kindCounts: {}, checked: 12000, noCoords: 0, bufferKm: 10, outlierKm: 1500, marine: [], landManual: [] };
    expect(summaryText(r)).toBe('12.000 titik diperiksa');
    expect(summaryText({ ...r, noCoords: 3 })).toBe('12.000 titik diperiksa · 3 tanpa koordinat');
    expect([coordText(-6.59712, 106.8), coordText(null, 1)]).toEqual(['-6.5971, 106.8000', '—, 1.0000']);
  });
});
