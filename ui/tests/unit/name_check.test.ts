import { describe, expect, it } from 'vitest';
import {
  classifyFillNotice, pastedNames, preselected, resultNote, resultsTsv, selectable, synonymsLine, type NameCheck,
} from '../../src/lib/name_check';

const check = (over: Partial<NameCheck> = {}): NameCheck => ({
  taxonId: 1, query: 'Ficus elastica', queryAuthorship: '', source: 'GBIF', found: true, matchedName: 'Ficus elastica',
  matchedAuthorship: 'Roxb.', status: 'ACCEPTED', acceptedName: 'Ficus elastica', acceptedAuthorship: 'Roxb. ex Hornem.',
  rank: 'species', kingdom: 'Plantae', phylum: '', class: '', order: '', family: 'Moraceae', genus: 'Ficus', sourceId: '1',
  url: 'https://gbif.org/species/1', ipniId: '', synonyms: [], distribution: '', matchType: 'EXACT',
  differences: ['Author: (kosong) → Roxb. ex Hornem.'], verdict: 'update', error: '', ...over,
});

describe('name check results', () => {
  it('notes the failure, else the differences, and the synonyms', () => {
    expect(resultNote(check())).toBe('Author: (kosong) → Roxb. ex Hornem.');
    expect(resultNote(check({ synonyms: [{ name: 'A b', authorship: '' }, { name: 'C d', authorship: '' }] })))
      .toBe('Author: (kosong) → Roxb. ex Hornem. · 2 sinonim');
    expect(resultNote(check({ error: 'Layanan mengembalikan status 503', differences: [] }))).toBe('Layanan mengembalikan status 503');
    expect(resultNote(check({ differences: [], synonyms: [{ name: 'A b', authorship: '' }] }))).toBe('1 sinonim');
  });

  it('selects what can change; project taxa that were not found cannot be chosen', () => {
    expect(preselected(check())).toBe(true);
    expect(preselected(check({ verdict: 'ok' }))).toBe(false);
    expect(selectable(check({ found: false, verdict: 'notfound' }))).toBe(false);
    expect(selectable(check({ taxonId: 0, found: false, verdict: 'notfound' }))).toBe(true);
  });

  it('lists twelve synonyms and counts the rest', () => {
    const many = Array.from({ length: 14 }, (_, i) => ({ name: `S ${i}`, authorship: '' }));
    expect(synonymsLine(check())).toBe('—');
    expect(synonymsLine(check({ synonyms: many }))).toBe(`${many.slice(0, 12).map((s) => s.name).join('; ')} (+2)`);
  });

  it('copies a tab-separated table that a stray tab cannot break', () => {
    const tsv = resultsTsv([check({ family: 'Mora\tceae' })]).split('\n');
    expect(tsv[0]).toBe('Nama\tAuthor\tHasil\tNama diterima\tAuthor diterima\tFamili\tSumber\tURL');
    expect(tsv[1]).toBe('Ficus elastica\t\tPerlu pembaruan\tFicus elastica\tRoxb. ex Hornem.\tMora ceae\tGBIF\thttps://gbif.org/species/1');
  });

  it('takes pasted lines trimmed, without empty ones', () => {
    expect(pastedNames(' Ficus elastica \n\n   \nShorea L.')).toEqual(['Ficus elastica', 'Shorea L.']);
  });
});

describe('classification fill notice', () => {
  it.each([
    [{ filled: 3, unchanged: 0, notFound: [] }, 'Klasifikasi dilengkapi untuk 3 entitas', 'ok'],
    [{ filled: 1, unchanged: 2, notFound: [] }, 'Klasifikasi dilengkapi untuk 1 entitas · 2 sudah lengkap', 'ok'],
    [{ filled: 0, unchanged: 1, notFound: ['A b (A)'] }, 'Klasifikasi dilengkapi untuk 0 entitas · 1 sudah lengkap · 1 tidak ditemukan di GBIF', 'warn'],
  ])('%j', (r, text, kind) => {
    expect(classifyFillNotice(r)).toEqual({ text, kind });
  });
});
