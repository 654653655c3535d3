import { describe, expect, it, vi } from 'vitest';
import {
  QUICK_EXPORT_FORMATS,
  exportBaseName,
  exportFolderDest,
  exportRunOptions,
  exportShows,
  exportTargetIsFolder,
  initialExportOptions,
  quickExportFileName,
  quickExportOptions,
  storeExportSettings,
} from '../../src/lib/export_options';
import type { ProjectInfo } from '../../src/lib/types';

const project: ProjectInfo = {
  path: '/p/Flora.tanakora',
  title: 'Flora Jawa',
  author: 'Tim Flora',
  description: 'Tumbuhan Pulau Jawa',
  publisher: 'Herbarium',
  license: '',
  created: '',
};

describe('starting options of the export screen', () => {
  it('takes the project for the identity and falls back to CC BY 4.0', () => {
    const o = initialExportOptions(project, null);
    expect(o).toMatchObject({
      format: 'html',
      dest: '',
      title: 'Flora Jawa',
      subtitle: 'Tumbuhan Pulau Jawa',
      author: 'Tim Flora',
      publisher: 'Herbarium',
      license: 'CC BY 4.0',
      template: 'modern',
      imageMax: 1600,
      speciesOnly: true,
    });
    expect(o.query).toEqual({ text: '', rank: '', family: '', subsetId: null, status: '', ids: null });
    expect('single' in o).toBe(false);
  });

  it('lets stored settings win over the defaults, but never the destination or the ids', () => {
    const stored = { format: 'csv', dest: '/x.csv', single: true, query: { family: 'Moraceae', ids: [1, 2] } } as never;
    const o = initialExportOptions(project, stored);
    expect(o.format).toBe('csv');
    expect(o.dest).toBe('');
    expect(o.query).toEqual({ text: '', rank: '', family: 'Moraceae', subsetId: null, status: '', ids: null });
    expect('single' in o).toBe(false);
    expect('ownProject' in o).toBe(false);
    // A stored format this build does not offer starts at the site again.
    expect(initialExportOptions(project, { format: 'rtf' } as never).format).toBe('html');
  });

  it('takes title, author and the rest from the open project, with what was typed for that project', () => {
    const other: ProjectInfo = {
      ...project,
      path: '/p/Fauna.tanakora',
      title: 'Fauna Sulawesi',
      author: 'Tim Fauna',
      description: '',
      publisher: '',
      license: 'CC0 1.0',
    };
    const kept = new Map<string, string>();
    vi.stubGlobal('localStorage', {
      getItem: (k: string) => kept.get(k) ?? null,
      setItem: (k: string, v: string) => kept.set(k, v),
      removeItem: (k: string) => kept.delete(k),
    });
    const typed = { ...initialExportOptions(project, null), format: 'pdf' as const, title: 'Flora Jawa jilid 2' };
    storeExportSettings(typed, project);
    vi.unstubAllGlobals();
    const stored = JSON.parse(kept.get('tk.export') ?? '{}');
    expect(stored.title).toBeUndefined();
    expect(stored.ownProject).toEqual({ path: project.path, title: 'Flora Jawa jilid 2' });

    // The same project: what was typed comes back; the rest follows the project.
    expect(initialExportOptions(project, stored)).toMatchObject({
      format: 'pdf',
      title: 'Flora Jawa jilid 2',
      author: 'Tim Flora',
      subtitle: 'Tumbuhan Pulau Jawa',
    });
    // Another project: its own identity, the other settings kept.
    expect(initialExportOptions(other, stored)).toMatchObject({
      format: 'pdf',
      title: 'Fauna Sulawesi',
      author: 'Tim Fauna',
      subtitle: '',
      publisher: '',
      license: 'CC0 1.0',
    });
    expect(quickExportOptions(other, 'pdf', '/a.pdf', 1, stored)).toMatchObject({
      title: 'Fauna Sulawesi',
      author: 'Tim Fauna',
    });
    // Values stored without their project are not taken for any project.
    expect(
      initialExportOptions(other, { title: 'Contoh: Flora & Fauna Indonesia', author: 'X' } as never),
    ).toMatchObject({ title: 'Fauna Sulawesi', author: 'Tim Fauna' });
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
    expect(exportShows('dwca', true)).toMatchObject({
      selection: true,
      identity: true,
      publisher: true,
      look: false,
      archiveNote: true,
    });
    expect(exportShows('html', false)).toMatchObject({ look: true, htmlLinks: true, images: false, audio: false });
    expect(exportShows('pdf', true)).toMatchObject({ paper: true, audio: false, images: true });
  });
});

describe('quick export of one taxon', () => {
  it('exports exactly that taxon whatever was stored', () => {
    const stored = {
      template: 'editorial',
      speciesOnly: true,
      includeExcluded: false,
      query: { family: 'X', ids: [9] },
      format: 'csv',
      dest: '/old',
    } as never;
    const o = quickExportOptions(project, 'pdf', '/tmp/Ficus.pdf', 42, stored);
    expect(o).toMatchObject({
      format: 'pdf',
      dest: '/tmp/Ficus.pdf',
      single: true,
      combine: true,
      includeExcluded: true,
      skipReview: false,
      speciesOnly: false,
      template: 'editorial',
      subtitle: '',
    });
    expect(o.query).toEqual({ text: '', rank: '', family: '', subsetId: null, status: '', ids: [42] });
    expect(quickExportOptions(project, 'csv', '/a.csv', 1, null)).toMatchObject({
      autoLink: false,
      includeGlossary: false,
      license: 'CC BY 4.0',
    });
  });

  it('names and suffixes each format as the export screen does, the site as one page', () => {
    expect(QUICK_EXPORT_FORMATS.map((f) => [f.id, f.label, f.ext])).toEqual([
      ['pdf', 'PDF', 'pdf'],
      ['docx', 'Word (DOCX)', 'docx'],
      ['html', 'Halaman HTML', 'html'],
      ['xlsx', 'Excel (XLSX)', 'xlsx'],
      ['csv', 'CSV', 'csv'],
      ['json', 'JSON', 'json'],
      ['xml', 'XML', 'xml'],
    ]);
  });
});
