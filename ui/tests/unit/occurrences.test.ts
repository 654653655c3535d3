import { describe, expect, it } from 'vitest';
import {
  PROVINCES,
  basisLabel,
  coordText,
  coordinateValue,
  freshOccurrence,
  headerLabel,
  locationText,
  skippedListText,
  type Occurrence,
} from '../../src/occurrences/model';

function occ(over: Partial<Occurrence>): Occurrence {
  return { ...freshOccurrence(7), ...over };
}

describe('the occurrences table', () => {
  it.each([
    [{ locality: 'TN Kerinci Seblat', province: 'Jambi' }, 'TN Kerinci Seblat, Jambi'],
    [{ locality: 'TN Kerinci Seblat', province: '' }, 'TN Kerinci Seblat'],
    [{ locality: '', province: '' }, ''],
  ])('location %o', (over, want) => {
    expect(locationText(occ(over))).toBe(want);
  });

  it.each([
    [{ latitude: -3.45, longitude: 102.1 }, '-3.45, 102.1'],
    [{ latitude: 0, longitude: 0 }, '0, 0'],
    // Without a latitude only the longitude shows.
    [{ latitude: null, longitude: 102.1 }, '102.1'],
    [{ latitude: -3.45, longitude: null }, '-3.45'],
    [{ latitude: null, longitude: null }, ''],
  ])('coordinates %o', (over, want) => {
    expect(coordText(occ(over))).toBe(want);
  });

  it('labels known bases and shows other terms as they are', () => {
    expect(basisLabel('PreservedSpecimen')).toBe('Spesimen herbarium/museum');
    expect(basisLabel('FossilSpecimen')).toBe('FossilSpecimen');
    expect(basisLabel('')).toBe('');
  });
});

describe('the form', () => {
  it('starts a fresh record for the taxon shown', () => {
    expect(freshOccurrence(12)).toEqual({
      id: 0, taxonId: 12, basisOfRecord: 'HumanObservation', eventDate: '', locality: '', province: '',
      countryCode: 'ID', latitude: null, longitude: null, recordedBy: '', catalogNumber: '', remarks: '', source: '',
    });
  });

  it.each([
    ['', null],
    [null, null],
    ['-3.45', -3.45],
    ['-3,45', -3.45],
    [102.1, 102.1],
    ['abc', null],
    [Number.NaN, null],
  ])('coordinate field %o', (v, want) => {
    expect(coordinateValue(v)).toBe(want);
  });

  it('suggests the 38 provinces in order', () => {
    expect(PROVINCES).toHaveLength(38);
    expect(PROVINCES[0]).toBe('Aceh');
    expect(PROVINCES[37]).toBe('Papua Selatan');
    expect(new Set(PROVINCES).size).toBe(38);
  });
});

describe('the import dialog', () => {
  it('names empty headers by their column', () => {
    expect(headerLabel('  ', 2)).toBe('Kolom 3');
    expect(headerLabel('Lintang', 0)).toBe('Lintang');
  });

  it('copies skipped names as tab-separated lines', () => {
    expect(
      skippedListText([
        { name: 'Rafflesia arnoldi', rows: 3, suggest: 'Rafflesia arnoldii' },
        { name: 'Kantong semar', rows: 1, suggest: null },
      ]),
    ).toBe('Rafflesia arnoldi\t3\tRafflesia arnoldii\nKantong semar\t1\t');
  });
});
