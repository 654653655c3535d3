import { describe, expect, it } from 'vitest';
import { PALETTE_COMMANDS, buildRows, hasSearchRows, matchingCommands, moveBy, nextGroup, prevGroup } from '../../src/lib/palette';
import { filterShortcuts, shortcutSections } from '../../src/lib/shortcuts';
import type { GlobalSearchResult } from '../../src/lib/types';

const ent = (id: number, name: string) => ({ id, scientificName: name, rank: 'species', family: 'Rafflesiaceae', commonName: '', matchedName: '' });
const result: GlobalSearchResult = {
  entities: [ent(1, 'Rafflesia arnoldii'), ent(2, 'Rafflesia patma')],
  contents: [{ taxonId: 1, topicId: 3, scientificName: 'Rafflesia arnoldii', rank: 'species', topicTitle: 'Habitat', snippet: '…' }],
  topics: [],
  media: [],
};

describe('palette rows', () => {
  it('lists every command for an empty query and ignores stale results then', () => {
    const rows = buildRows('  ', result);
    expect(rows).toHaveLength(21);
    expect(rows.every((r) => r.kind === 'command')).toBe(true);
    const labels = rows.map((r) => (r.kind === 'command' ? r.cmd.label : ''));
    expect(labels).toContain('Asisten AI (Claude · OpenAI · Gemini)');
    expect(labels).toContain('Cari & ganti di semua isi');
    expect(PALETTE_COMMANDS.map((c) => c.label)[0]).toBe('Beranda');
  });

  it('puts search groups in order before the matching commands', () => {
    const rows = buildRows('beranda', result);
    expect(rows.map((r) => r.group)).toEqual(['Entitas', 'Entitas', 'Isi topik', 'Perintah']);
    expect(hasSearchRows(rows)).toBe(true);
  });

  it('matches commands case-insensitively on any part of the label', () => {
    expect(matchingCommands('CEK').map((c) => c.label)).toEqual([
      'Cek nama entitas aktif',
      'Cek status konservasi entitas aktif (IUCN, P.106, CITES)',
      'Cek nama ilmiah massal (POWO/GBIF)',
    ]);
    expect(matchingCommands('ka').map((c) => c.label)).toEqual([
      'Kualitas okurensi (titik di laut, pencilan, duplikat)',
      'Periksa pembaruan aplikasi',
    ]);
    expect(matchingCommands('zzz')).toEqual([]);
  });
});

describe('palette keyboard moves', () => {
  const rows = buildRows('laporan', result); // 2 entities, 1 content, 3 commands
  it('wraps Up and Down', () => {
    expect(moveBy(rows, rows.length - 1, 1)).toBe(0);
    expect(moveBy(rows, 0, -1)).toBe(rows.length - 1);
    expect(moveBy([], 0, 1)).toBe(0);
  });

  it('Tab goes to the next group and back to the first row from the last group', () => {
    expect(nextGroup(rows, 0)).toBe(2);
    expect(nextGroup(rows, 1)).toBe(2);
    expect(nextGroup(rows, 2)).toBe(3);
    expect(nextGroup(rows, 4)).toBe(0);
  });

  it('Shift+Tab goes to the first row of the previous group, or the first row', () => {
    expect(prevGroup(rows, 4)).toBe(2);
    expect(prevGroup(rows, 2)).toBe(0);
    expect(prevGroup(rows, 1)).toBe(0);
    expect(prevGroup([], 0)).toBe(0);
  });
});

describe('shortcut search', () => {
  it('matches label and keys and drops empty sections', () => {
    const shift = filterShortcuts('⇧', shortcutSections('mac'));
    const entries = shift.flatMap((s) => s.entries);
    expect(entries.length).toBeGreaterThan(0);
    expect(entries.every((e) => `${e.label} ${e.keys}`.includes('⇧'))).toBe(true);
    expect(entries.some((e) => e.label === 'Panel berikutnya (⇧F6: sebelumnya)')).toBe(true);
    const linux = filterShortcuts('shift', shortcutSections('linux')).flatMap((s) => s.entries);
    expect(linux.some((e) => e.label === 'Panel berikutnya (Shift+F6: sebelumnya)')).toBe(true);
    expect(linux.some((e) => e.keys === 'Shift+Ctrl+N' && e.label === 'Proyek baru')).toBe(true);
    expect(filterShortcuts('glosarium').map((s) => s.title)).toEqual(['Halaman']);
    expect(filterShortcuts('tidak ada yang begini')).toEqual([]);
    expect(filterShortcuts('').length).toBe(6);
  });
});
