import { describe, expect, it } from 'vitest';
import { adhocLines, adhocTsv, qualityCount } from '../../src/lib/reports';

describe('report texts', () => {
  it('marks a list cut at 500 rows', () => {
    expect([0, 499, 500, 731].map(qualityCount)).toEqual(['0', '499', '500+', '731+']);
  });

  it('splits pasted names and copies the matches as tab-separated lines', () => {
    expect(adhocLines(' Rafflesia arnoldii \n\n  \nPadma\r')).toEqual(['Rafflesia arnoldii', 'Padma']);
    const tsv = adhocTsv([
      { query: 'Padma', exact: [{ id: 1, name: 'Rafflesia arnoldii', type: 'nama umum' }, { id: 2, name: 'Rafflesia patma', type: 'nama umum' }], similar: [] },
      { query: 'Rafflesia arnoldi', exact: [], similar: [{ id: 1, name: 'Rafflesia arnoldii', type: 'nama ilmiah', distance: 1 }, { id: 3, name: 'Rafflesia arnoldia', type: 'sinonim', distance: 2 }] },
      { query: 'Zzz', exact: [], similar: [] },
    ]);
    expect(tsv).toBe(
      'Nama dicari\tHasil\tCocok/mirip\n' +
        'Padma\tCocok\tRafflesia arnoldii; Rafflesia patma\n' +
        'Rafflesia arnoldi\tMirip\tRafflesia arnoldii (1); Rafflesia arnoldia (2)\n' +
        'Zzz\tTidak ada\t',
    );
  });
});
