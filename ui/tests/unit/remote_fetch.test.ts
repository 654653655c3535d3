import { describe, expect, it } from 'vitest';
import {
  FETCH_KEY,
  canStart,
  countryValid,
  defaultFetchSettings,
  fetchNotice,
  fetchOpts,
  saveFetchSettings,
  storedFetchSettings,
  toggleSource,
} from '../../src/lib/remote_fetch';
import { memoryStore as store } from './support/memory_store';

describe('download panel settings', () => {
  it('starts from the defaults and keeps what was saved', () => {
    const s = store();
    expect(storedFetchSettings(s)).toEqual(defaultFetchSettings());
    const changed = { ...defaultFetchSettings(), photos: false, occSources: ['inat' as const], occMax: 1000, country: 'id', allowNc: false };
    saveFetchSettings(changed, s);
    expect(s.data.has(FETCH_KEY)).toBe(true);
    expect(storedFetchSettings(s)).toEqual(changed);
  });

  it('reads each damaged field as its default without losing the others', () => {
    const cases: [string, Partial<ReturnType<typeof defaultFetchSettings>>][] = [
      ['not json', {}],
      ['[1,2]', {}],
      ['null', {}],
      ['{"perTaxon": 99, "occMax": 3}', { perTaxon: 40, occMax: 10 }],
      ['{"perTaxon": "6", "photos": "ya", "occ": false}', { occ: false }],
      ['{"photoSources": ["flickr", "gbif", "gbif"], "occSources": "gbif"}', { photoSources: ['gbif'] }],
      ['{"country": "IDN"}', { country: 'ID' }],
    ];
    for (const [raw, diff] of cases) {
      expect(storedFetchSettings(store({ [FETCH_KEY]: raw })), raw).toEqual({ ...defaultFetchSettings(), ...diff });
    }
  });
});

describe('download panel options', () => {
  it('orders sources by when they were ticked', () => {
    let list = toggleSource(['inat', 'gbif', 'commons'], 'inat', false);
    expect(list).toEqual(['gbif', 'commons']);
    list = toggleSource(list, 'inat', true);
    expect(list).toEqual(['gbif', 'commons', 'inat']);
    expect(toggleSource(list, 'gbif', true)).toEqual(['commons', 'inat', 'gbif']);
  });

  it('sends photos and occurrences only when switched on, the country trimmed and upper-cased', () => {
    const f = { ...defaultFetchSettings(), country: ' id ' };
    expect(fetchOpts(f)).toEqual({
      photoSources: ['inat', 'gbif', 'commons'],
      occSources: ['gbif', 'inat'],
      country: 'ID',
      photosPerTaxon: 6,
      occMax: 300,
      allowNc: true,
    });
    const noPhotos = fetchOpts({ ...f, photos: false });
    expect(noPhotos.photoSources).toEqual([]);
    expect(noPhotos.photosPerTaxon).toBe(0);
    expect(fetchOpts({ ...f, occ: false }).occSources).toEqual([]);
    // The occurrences tab never asks for photos.
    const tab = fetchOpts(f, true);
    expect([tab.photoSources, tab.photosPerTaxon]).toEqual([[], 0]);
  });

  it('cannot start with both switches off or a bad country', () => {
    const d = defaultFetchSettings();
    const cases: [Partial<typeof d>, boolean, boolean][] = [
      [{}, false, true],
      [{ photos: false }, false, true],
      [{ photos: false, occ: false }, false, false],
      [{ occ: false }, true, false],
      [{ country: 'I1' }, false, false],
      [{ country: 'idn' }, false, false],
      [{ country: '' }, false, true],
    ];
    for (const [diff, occOnly, ok] of cases) expect(canStart({ ...d, ...diff }, occOnly), JSON.stringify(diff)).toBe(ok);
    for (const c of ['É', 'I ', '1D']) expect(countryValid(c), c).toBe(false);
  });

  it('reports the counts and at most 50 failures', () => {
    expect(fetchNotice({ photos: 2, occurrences: 7, failed: [] })).toEqual({ text: '2 foto baru · 7 okurensi baru diunduh', kind: 'ok', failed: [], summary: '' });
    const many = Array.from({ length: 60 }, (_, i) => `Takson ${i} (okurensi gbif): gagal`);
    const n = fetchNotice({ photos: 0, occurrences: 0, failed: many }, true);
    expect(n.text).toBe('0 okurensi baru diunduh');
    expect(n.kind).toBe('warn');
    expect(n.failed).toHaveLength(50);
    expect(n.summary).toBe('60 catatan/kegagalan');
  });
});
