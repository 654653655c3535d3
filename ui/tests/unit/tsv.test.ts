import { describe, expect, it } from 'vitest';
import { resultsTsv } from '../../src/lib/name_check';
import { adhocTsv } from '../../src/lib/reports';
import { tsvCell, tsvRow } from '../../src/lib/tsv';

describe('tab-separated copies for a spreadsheet', () => {
  it('writes a cell a spreadsheet would run as text, and numbers as they are', () => {
    const cases: [string, string][] = [
      ['=HYPERLINK("http://x.test/","k")', `'=HYPERLINK("http://x.test/","k")`],
      ['+1+1', `'+1+1`],
      ['@SUM(A1)', `'@SUM(A1)`],
      ['-2+3', `'-2+3`],
      ['-', `'-`],
      ['-6.2', '-6.2'],
      ['-6.2, 106.8', '-6.2, 106.8'],
      ['+62', '+62'],
      ['-1.5e3', '-1.5e3'],
      ['Rafflesia', 'Rafflesia'],
      ['', ''],
      // A tab or line break would break the row; it becomes a space first.
      ['\t=1', ' =1'],
      ['baris\r\nbaru', 'baris baru'],
    ];
    for (const [cell, written] of cases) expect(tsvCell(cell), cell).toBe(written);
    expect(tsvRow(['a', '=1', '-6'])).toBe("a\t'=1\t-6");
  });

  it('guards every copy the interface makes', () => {
    expect(adhocTsv([{ query: '=1+1', exact: [], similar: [] }]).split('\n')[1]).toBe("'=1+1\tTidak ada\t");
    const row = resultsTsv([
      {
        taxonId: 1, query: '+1+1', queryAuthorship: '', source: 'GBIF', found: true, matchedName: '', matchedAuthorship: '',
        status: '', acceptedName: '', acceptedAuthorship: '', rank: '', kingdom: '', phylum: '', class: '', order: '',
        family: '=HYPERLINK("http://x.test/","k")', genus: '', sourceId: '', url: '', ipniId: '', synonyms: [],
        distribution: '', matchType: '', differences: [], verdict: 'ok', error: '',
      },
    ]).split('\n')[1];
    expect(row.split('\t')[0]).toBe("'+1+1");
    expect(row.split('\t')[5]).toBe(`'=HYPERLINK("http://x.test/","k")`);
  });
});
