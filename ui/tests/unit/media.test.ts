import { describe, expect, it } from 'vitest';
import {
  SPECTRO_LEFT, bulkValue, BULK_FIELDS, commonValue, importToastPage, importToastTab, licenseChoices, moveInList, rangeIds, sizeStep, spectroHead,
  spectroSeek, usageDeleteMessage, usageTsv, viewerInfo,
} from '../../src/lib/media';
import type { Media, MediaUsageItem } from '../../src/lib/types';

describe('spectrogram seeking', () => {
  it('maps the plot to the first five minutes and ignores the axis area', () => {
    expect(spectroSeek(SPECTRO_LEFT / 2, 60)).toBeNull();
    expect(spectroSeek(SPECTRO_LEFT, 60)).toBe(0);
    expect(spectroSeek(1 - 12 / 1400, 60)).toBeCloseTo(60, 6);
    expect(spectroSeek(0.999, 60)).toBeNull();
    // A long recording is shown for 300 s only.
    expect(spectroSeek(SPECTRO_LEFT + (1 - 64 / 1400) / 2, 900)).toBeCloseTo(150, 6);
    expect(spectroSeek(0.5, 0)).toBeNull();
  });
  it('places the play head by the same mapping', () => {
    const f = spectroHead(30, 60)!;
    expect(spectroSeek(f, 60)).toBeCloseTo(30, 6);
    expect(spectroHead(400, 900)).toBeNull();
  });
});

describe('bulk panel values', () => {
  const items = [
    { license: 'CC BY 4.0', creator: '', latitude: null },
    { license: 'CC BY 4.0', creator: 'Ani', latitude: undefined },
  ];
  it('finds common values; missing counts as equal', () => {
    expect(commonValue(items, 'license')).toEqual({ mixed: false, value: 'CC BY 4.0' });
    expect(commonValue(items, 'creator').mixed).toBe(true);
    expect(commonValue(items, 'latitude')).toEqual({ mixed: false, value: null });
  });
  it('sends trimmed texts, numbers or null, and null for no category', () => {
    const f = (k: string) => BULK_FIELDS.find((x) => x.key === k)!;
    expect(bulkValue(f('caption'), '  Bunga  ')).toBe('Bunga');
    expect(bulkValue(f('latitude'), '-6,5')).toBe(-6.5);
    expect(bulkValue(f('latitude'), ' ')).toBeNull();
    expect(bulkValue(f('categoryId'), null)).toBeNull();
    expect(bulkValue(f('categoryId'), '3')).toBe(3);
    expect(bulkValue(f('needsReview'), true)).toBe(true);
  });
});

describe('texts', () => {
  it('builds the import toasts', () => {
    expect(importToastPage({ added: 2, duplicates: 0, failed: [], ids: [] })).toBe('2 media ditambahkan');
    expect(importToastPage({ added: 2, duplicates: 1, failed: [], ids: [] })).toBe('2 media ditambahkan, 1 duplikat dilewati');
    expect(importToastTab({ added: 1, duplicates: 2, failed: ['x'], ids: [] })).toBe('1 media ditambahkan, 2 sudah ada di koleksi (ditautkan), 1 gagal');
  });
  it('keeps an unknown licence as its own choice', () => {
    expect(licenseChoices('CC BY 4.0')).not.toContain('GPL');
    expect(licenseChoices('GPL').at(-1)).toBe('GPL');
  });
  it('joins the viewer line', () => {
    const m = { mediaType: 'audio', creator: 'Budi', license: 'CC0 1.0', width: null, height: null, originalName: 'katak.wav' } as unknown as Media;
    expect(viewerInfo(m, '344 KB', 65)).toBe('Rekaman: Budi · CC0 1.0 · 1:05 · WAV · 344 KB');
  });
  it('copies usage rows as tab-separated lines', () => {
    const it: MediaUsageItem = {
      id: 1, name: 'a.jpg', mediaType: 'image', sizeBytes: 1, license: '', creator: '', caption: '', duplicateOf: [],
      uses: [
        { taxonId: 1, taxonName: 'Rafflesia arnoldii', rank: 'species', trashed: false, topic: 'Deskripsi', term: null, primary: true },
        { taxonId: null, taxonName: null, rank: null, trashed: false, topic: null, term: 'Braktea', primary: false },
      ],
      problems: ['nolicense', 'nocreator'],
    };
    expect(usageTsv([it]).split('\n')[1]).toBe('a.jpg\timage\t\t\tRafflesia arnoldii · Deskripsi; Glosarium: Braktea\tTanpa lisensi; Tanpa pembuat');
    expect(usageDeleteMessage(3, 1)).toBe('Media dan berkasnya dihapus dari proyek. 1 di antaranya masih dipakai entitas — tautannya ikut hilang. Tindakan ini tidak bisa diurungkan.');
  });
});

describe('media tab rules', () => {
  it('reads the size step, falling back to 3', () => {
    expect(sizeStep('0')).toBe(0);
    expect(sizeStep('5')).toBe(5);
    for (const bad of [null, '6', '-1', 'x', '']) expect(sizeStep(bad)).toBe(3);
  });
  it('moves before or after another and takes ranges in listed order', () => {
    expect(moveInList([1, 2, 3, 4], 0, 2, false)).toEqual([2, 1, 3, 4]);
    expect(moveInList([1, 2, 3, 4], 0, 2, true)).toEqual([2, 3, 1, 4]);
    expect(moveInList([1, 2, 3, 4], 3, 0, false)).toEqual([4, 1, 2, 3]);
    expect(moveInList([1, 2, 3], 1, 2, true)).toEqual([1, 3, 2]);
    expect(rangeIds([5, 6, 7, 8], 7, 5)).toEqual([5, 6, 7]);
  });
});
