import { describe, expect, it } from 'vitest';
import { statusCheckLabel, statusCheckNotice, statusDataLine, statusUpdateNotice } from '../../src/lib/status_check';
import type { StatusCheckResult, StatusDataSummary } from '../../src/lib/types';

const data: StatusDataSummary = {
  versi: '2018-12-28', asal: 'bawaan', p106Jumlah: 910, p106Sumber: 'P.106', citesJumlah: 16285, citesBerlaku: '21 April 2017',
};
const result = (over: Partial<StatusCheckResult> = {}): StatusCheckResult => ({
  checked: 12, p106: 4, cites: 5, iucn: 7, offline: false, protected: [], data, ...over,
});

describe('status check notice', () => {
  it.each([
    ['one taxon', result({ checked: 1, p106: 1, cites: 1, iucn: 0 }), 1,
      'Status konservasi diperbarui: 1 dilindungi P.106 · 1 CITES · 0 kategori IUCN', 'ok'],
    ['several', result(), 12, '12 entitas dicek: 4 dilindungi P.106 · 5 CITES · 7 kategori IUCN', 'ok'],
    ['offline', result({ offline: true, iucn: 0 }), 12,
      '12 entitas dicek: 4 dilindungi P.106 · 5 CITES · 0 kategori IUCN — GBIF tidak terjangkau, IUCN dilewati', 'warn'],
    ['no ids', result({ checked: 0, p106: 0, cites: 0, iucn: 0 }), 0, '0 entitas dicek: 0 dilindungi P.106 · 0 CITES · 0 kategori IUCN', 'ok'],
  ])('%s', (_what, r, ids, text, kind) => {
    expect(statusCheckNotice(r, ids)).toEqual({ text, kind });
  });

  it('labels the detail button by whether a status exists', () => {
    expect(statusCheckLabel(false)).toBe('Cek status');
    expect(statusCheckLabel(true)).toBe('Cek ulang status');
  });
});

describe('status data card texts', () => {
  it('describes the copy in use and an update', () => {
    expect(statusDataLine(data)).toBe('2018-12-28 (bawaan aplikasi) · P.106: 910 jenis · CITES: 16285 taksa (berlaku sejak 21 April 2017)');
    expect(statusDataLine({ ...data, asal: 'server', citesBerlaku: null })).toBe(
      '2018-12-28 (unduhan dari server) · P.106: 910 jenis · CITES: 16285 taksa (berlaku sejak —)');
    expect(statusUpdateNotice({ ...data, diperbarui: true })).toBe('Data status diperbarui ke versi 2018-12-28');
    expect(statusUpdateNotice({ ...data, diperbarui: false })).toBe('Data status sudah terbaru (versi 2018-12-28)');
  });
});
