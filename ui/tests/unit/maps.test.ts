import { describe, expect, it } from 'vitest';
import { freshOccurrence } from '../../src/occurrences/model';
import {
  TAXON_COLOURS, colourGroups, infoLine, legendRest, popupFields, shiftAcrossAntimeridian, sourceLink, storedBase,
  type OccurrencePoint,
} from '../../src/occurrences/map_view';
import { distMapHeading, distMapNotice, distMapRecall, gbifMapNotice, regionMatches } from '../../src/occurrences/distmap.svelte';

function pt(over: Partial<OccurrencePoint>): OccurrencePoint {
  return { ...freshOccurrence(1), scientificName: 'Ficus benjamina', rank: 'species', family: 'Moraceae', ...over };
}

describe('the occurrence map', () => {
  it('colours groups by size, most points first, with the fixed palettes', () => {
    const points = [
      pt({ taxonId: 1, scientificName: 'A', basisOfRecord: 'HumanObservation' }),
      pt({ taxonId: 2, scientificName: 'B', basisOfRecord: 'PreservedSpecimen' }),
      pt({ taxonId: 2, scientificName: 'B', basisOfRecord: 'Dubious' }),
    ];
    const byTaxon = colourGroups(points, 'taxon');
    expect(byTaxon.groups.map((g) => [g.label, g.count, g.colour])).toEqual([['B', 2, '#d1495b'], ['A', 1, '#2e86ab']]);
    expect(byTaxon.colourOf).toEqual(['#2e86ab', '#d1495b', '#d1495b']);
    const byBasis = colourGroups(points, 'basis');
    expect(byBasis.groups.map((g) => [g.label, g.colour])).toEqual([
      ['Pengamatan langsung', '#2e86ab'], ['Spesimen herbarium/museum', '#9c3d10'], ['Dubious', '#5d6d7e'],
    ]);
    const many = Array.from({ length: 14 }, (_, i) => pt({ taxonId: i + 1, scientificName: `T${i}` }));
    const g = colourGroups(many, 'taxon').groups;
    expect(g[12].colour).toBe(TAXON_COLOURS[0]);
    expect(legendRest(g)).toBe('+2 lainnya (warna berulang)');
    expect(legendRest(g.slice(0, 12))).toBe('');
  });

  it('tells points, taxa and records without coordinates, grouped the Indonesian way', () => {
    const points = Array.from({ length: 12345 }, (_, i) => pt({ taxonId: 1 + (i % 3) }));
    expect(infoLine({ points, noCoords: 0 })).toBe('12.345 titik · 3 entitas');
    expect(infoLine({ points: [], noCoords: 1200 })).toBe('0 titik · 0 entitas · 1.200 catatan tanpa koordinat');
  });

  it.each([
    [[170, -170], true],
    [[-170], false],
    [[100, 120], false],
    [[-10, 10], false],
    [[-100, 100, 0], false],
  ])('shifts %j across the antimeridian: %s', (lngs, shift) => {
    expect(shiftAcrossAntimeridian(lngs)).toBe(shift);
  });

  it('decides for as many points as the map shows', () => {
    // More longitudes than an engine takes as the arguments of one call.
    const lngs = Array.from({ length: 300_000 }, (_, i) => (i % 2 ? 179 - (i % 5) : -179 + (i % 5)));
    expect(shiftAcrossAntimeridian(lngs)).toBe(true);
  });

  it('lists only the filled details and links record pages', () => {
    const p = pt({ eventDate: '2020-01-05', locality: 'Bogor', countryCode: 'ID', latitude: -6.6, longitude: 106.8, source: 'GBIF:123', basisOfRecord: 'PreservedSpecimen' });
    expect(popupFields(p)).toEqual([
      ['Tanggal', '2020-01-05'], ['Lokasi', 'Bogor, ID'], ['Koordinat', '-6.60000, 106.80000'],
      ['Jenis', 'Spesimen herbarium/museum'], ['Sumber', 'GBIF:123'],
    ]);
    expect(sourceLink('GBIF:123')).toBe('https://www.gbif.org/occurrence/123');
    expect(sourceLink('iNaturalist:9')).toBe('https://www.inaturalist.org/observations/9');
    expect(sourceLink('GBIF:12a')).toBeNull();
    expect(sourceLink('manual')).toBeNull();
    expect([storedBase(null), storedBase('osm'), storedBase('offline'), storedBase('x')]).toEqual(['gbif', 'osm', 'offline', 'gbif']);
  });
});

describe('the distribution-map dialog', () => {
  it('recalls its choices, defaulting what is missing or malformed', () => {
    expect(distMapRecall(null)).toEqual({ layer: 'botanical', auto: true, regions: [], labels: true });
    expect(distMapRecall('{"layer":"country","auto":false,"regions":["ID",3],"labels":false}')).toEqual({
      layer: 'country', auto: false, regions: ['ID'], labels: false,
    });
    expect(distMapRecall('rusak{')).toEqual({ layer: 'botanical', auto: true, regions: [], labels: true });
    expect(distMapRecall('"teks"')).toEqual({ layer: 'botanical', auto: true, regions: [], labels: true });
  });

  it('heads, searches and reports', () => {
    expect(distMapHeading([1], 'Ficus benjamina')).toBe('Peta persebaran — Ficus benjamina');
    expect(distMapHeading([1, 2, 3], null)).toBe('Peta persebaran (3 entitas)');
    const list = [{ code: 'JAW', name: 'Jawa' }, { code: 'SUM', name: 'Sumatera' }, { code: 'BOR', name: 'Borneo' }];
    expect(regionMatches(list, ' jaw ').map((r) => r.code)).toEqual(['JAW']);
    expect(regionMatches(list, 'ra').map((r) => r.code)).toEqual(['SUM']);
    expect(regionMatches(Array.from({ length: 300 }, (_, i) => ({ code: `C${i}`, name: 'x' })), '')).toHaveLength(200);
    expect(distMapNotice({ made: 2, skipped: [] })).toEqual({ text: '2 peta persebaran dibuat & ditautkan ke media entitas', warn: false });
    expect(distMapNotice({ made: 0, skipped: ['a', 'b'] }).text).toBe('0 peta persebaran dibuat & ditautkan ke media entitas · 2 dilewati');
    expect(gbifMapNotice({ made: 1, skipped: ['x'] })).toEqual({ text: '1 peta dibuat, 1 dilewati', warn: true });
  });
});
