import { describe, expect, it } from 'vitest';
import {
  exportBaseName, exportFolderDest, exportRunOptions, exportShows, exportTargetIsFolder, initialExportOptions,
  quickExportFileName, quickExportOptions,
} from '../../src/lib/export_options';
import type { ProjectInfo } from '../../src/lib/types';

const project: ProjectInfo = {
  path: '/p/Flora.tanakora', title: 'Flora Jawa', author: 'Tim Flora', description: 'Tumbuhan Pulau Jawa',
  publisher: 'Herbarium', license: '', created: '',
};

describe('starting options of the export screen', () => {
  it('takes the project for the identity and falls back to CC BY 4.0', () => {
    const o = initialExportOptions(project, null);
    expect(o).toMatchObject({ format: 'html', dest: '', title: 'Flora Jawa', subtitle: 'Tumbuhan Pulau Jawa', author: 'Tim Flora', publisher: 'Herbarium', license: 'CC BY 4.0', template: 'modern', imageMax: 1600, speciesOnly: true });
    expect(o.query).toEqual({ text: '', rank: '', family: '', subsetId: null, status: '', ids: null });
    expect('single' in o).toBe(false);
  });

  it('lets stored settings win over the project, but never the destination or the ids', () => {
    const stored = { format: 'csv', title: 'Lama', dest: '/x.csv', single: true, query: { family: 'Moraceae', ids: [1, 2] } } as never;
    const o = initialExportOptions(project, stored);
    expect(o.format).toBe('csv');
    expect(o.title).toBe('Lama');
    expect(o.dest).toBe('');
    expect(o.query).toEqual({ text: '', rank: '', family: 'Moraceae', subsetId: null, status: '', ids: null });
    expect('single' in o).toBe(false);
    // A stored format this build does not offer starts at the site again.
    expect(initialExportOptions(project, { format: 'rtf' } as never).format).toBe('html');
  });

  it('hands the selected ids over, or none', () => {
    const o = initialExportOptions(project, null);
    expect(exportRunOptions(o, [4, 5]).query.ids).toEqual([4, 5]);
    expect(exportRunOptions(o, []).query.ids).toBeNull();
    expect(exportRunOptions(o, null).query.ids).toBeNull();
    expect(o.query.ids).toBeNull();
  });
});

describe('names and destinations', () => {
  it.each([
    ['Flora Jawa: jilid 2/3', 'Flora Jawa jilid 23'],
    ['Contoh: Flora & Fauna Indonesia', 'Contoh Flora Fauna Indonesia'],
    ['', 'Tanakora'],
    ['Ñañdú ¿?', 'ad'],
    ['ÄÖÜ', 'tanakora'],
  ])('base name of %j is %j', (title, base) => expect(exportBaseName(title)).toBe(base));

  it('keeps dots in the quick export file name', () => {
    expect(quickExportFileName('Ficus benjamina L. var. nuda')).toBe('Ficus benjamina L. var. nuda');
    expect(quickExportFileName('×Ø')).toBe('entitas');
  });

  it('asks for a folder for the site and for one document per taxon', () => {
    expect(exportTargetIsFolder('html', true)).toBe(true);
    expect(exportTargetIsFolder('pdf', false)).toBe(true);
    expect(exportTargetIsFolder('pdf', true)).toBe(false);
    expect(exportTargetIsFolder('csv', false)).toBe(false);
    expect(exportFolderDest('html', '/home/u/Situs/', 'Flora Jawa')).toBe('/home/u/Situs/Flora Jawa (situs)');
    expect(exportFolderDest('docx', '/home/u/Dok', 'Flora Jawa')).toBe('/home/u/Dok');
  });

  it('shows the cards each format reads', () => {
    expect(exportShows('sqlite', true)).toMatchObject({ selection: false, identity: false, look: false });
    expect(exportShows('dwca', true)).toMatchObject({ selection: true, identity: true, publisher: true, look: false, archiveNote: true });
    expect(exportShows('html', false)).toMatchObject({ look: true, htmlLinks: true, images: false, audio: false });
    expect(exportShows('pdf', true)).toMatchObject({ paper: true, audio: false, images: true });
  });
});

describe('quick export of one taxon', () => {
  it('exports exactly that taxon whatever was stored', () => {
    const stored = { template: 'editorial', speciesOnly: true, includeExcluded: false, query: { family: 'X', ids: [9] }, format: 'csv', dest: '/old' } as never;
    const o = quickExportOptions(project, 'pdf', '/tmp/Ficus.pdf', 42, stored);
    expect(o).toMatchObject({ format: 'pdf', dest: '/tmp/Ficus.pdf', single: true, combine: true, includeExcluded: true, skipReview: false, speciesOnly: false, template: 'editorial', subtitle: '' });
    expect(o.query).toEqual({ text: '', rank: '', family: '', subsetId: null, status: '', ids: [42] });
    expect(quickExportOptions(project, 'csv', '/a.csv', 1, null)).toMatchObject({ autoLink: false, includeGlossary: false, license: 'CC BY 4.0' });
  });
});
