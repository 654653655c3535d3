import { describe, expect, it } from 'vitest';
import {
  COLUMN_CHOICES,
  columnName,
  emptyUnusedTopics,
  extraChoiceLabel,
  fileNameOf,
  importSpec,
  isOffered,
  newTopicNote,
  removeUnusedInitial,
  removeUnusedTexts,
  resultEntries,
  hasScientificName,
  nameJoinColumn,
  mergedLines,
  singleChoice,
  tableDoneText,
  topicChoices,
  type ImportPreview,
} from '../../src/lib/import_screen';
import type { Topic } from '../../src/lib/types';
import { newTopic } from '../../src/lib/workspace';

function topic(id: number, title: string, filledCount: number): Topic {
  return { ...newTopic(title), id, sortOrder: id, filledCount };
}

const TOPICS = [topic(1, 'Deskripsi', 4), topic(2, 'Habitat', 0), topic(3, 'Sebaran', 0)];

const PREVIEW: ImportPreview = {
  sheets: ['Data'],
  sheet: 'Data',
  headers: ['Nama', '', 'Habitat'],
  rows: [],
  totalRows: 12,
  suggestions: ['field:scientific_name', 'newtopic:Kolom 2', 'topic:2'],
  types: ['text', 'richtext', 'richtext'],
  namesJoined: 0,
  nameRepeats: 0,
  bareEpithets: 0,
};

describe('column choices', () => {
  it('names an empty header by its position, in the header and in its new-topic choice', () => {
    expect([columnName('Famili', 0), columnName('', 1), columnName(undefined, 6)]).toEqual([
      'Famili',
      'Kolom 2',
      'Kolom 7',
    ]);
    const choices = topicChoices(TOPICS, '', 1);
    expect(choices.map((c) => c.value)).toEqual(['topic:1', 'topic:2', 'topic:3', 'newtopic:Kolom 2']);
    expect(choices.at(-1)?.label).toBe('+ Topik baru "Kolom 2"');
  });

  it('starts with "ignore" and the scientific name, and ends with the reference', () => {
    expect(COLUMN_CHOICES.slice(0, 2).map((c) => c.label)).toEqual(['— Abaikan —', 'Nama ilmiah']);
    expect(COLUMN_CHOICES.at(-1)).toEqual({ value: 'ref', label: 'Referensi' });
  });

  it('labels a mapping value no picker offers', () => {
    const cases: [string, string, boolean][] = [
      ['topic:2', 'Habitat', true],
      ['topic:99', 'topic:99', false],
      ['newtopic:Warna bunga', 'Topik baru: Warna bunga', false],
      ['field:genus', 'Genus', true],
      ['field:unknown', 'field:unknown', false],
    ];
    for (const [value, label, offered] of cases) {
      expect(extraChoiceLabel(value, TOPICS), value).toBe(label);
      expect(isOffered(value, TOPICS, 'Warna', 0), value).toBe(offered);
    }
    // The column's own new topic is offered, another column's is not.
    expect(isOffered('newtopic:Warna', TOPICS, 'Warna', 0)).toBe(true);
  });

  it('notes the field type of a new topic in lower case, rich text when the preview has none', () => {
    expect([
      newTopicNote('richtext'),
      newTopicNote(undefined),
      newTopicNote(''),
      newTopicNote('number'),
      newTopicNote('text'),
    ]).toEqual([
      'topik baru · teks kaya',
      'topik baru · teks kaya',
      'topik baru · teks kaya',
      'topik baru · angka',
      'topik baru · teks singkat',
    ]);
  });
});

describe('empty topics the import may remove', () => {
  it('starts the removal only when no topic holds anything', () => {
    expect(removeUnusedInitial(TOPICS)).toBe(false);
    expect(removeUnusedInitial([topic(2, 'Habitat', 0)])).toBe(true);
    expect(removeUnusedInitial([])).toBe(true);
  });

  it('leaves out filled topics and those a column feeds', () => {
    expect(emptyUnusedTopics(TOPICS, PREVIEW.suggestions).map((t) => t.title)).toEqual(['Sebaran']);
    expect(emptyUnusedTopics(TOPICS, ['ignore']).map((t) => t.title)).toEqual(['Habitat', 'Sebaran']);
  });

  it('names at most four topics and all of them in the tooltip', () => {
    const six = [1, 2, 3, 4, 5, 6].map((i) => topic(i, `T${i}`, 0));
    expect(removeUnusedTexts(six)).toEqual({
      text: 'Hapus 6 topik kosong yang tidak dipakai berkas ini (T1, T2, T3, T4, …)',
      title: 'T1, T2, T3, T4, T5, T6',
    });
    expect(removeUnusedTexts(six.slice(0, 4)).text).toBe(
      'Hapus 4 topik kosong yang tidak dipakai berkas ini (T1, T2, T3, T4)',
    );
  });
});

describe('the spec sent to the import', () => {
  const opts = {
    mode: 'overwrite' as const,
    createHierarchy: false,
    cleanHtml: true,
    subsetName: 'Survei 2024',
    removeUnused: true,
  };

  it("has exactly the eight keys and the preview's sheet", () => {
    const spec = importSpec('/data/a.xlsx', PREVIEW, PREVIEW.suggestions, opts, TOPICS);
    expect(Object.keys(spec).sort()).toEqual([
      'cleanHtml',
      'createHierarchy',
      'mapping',
      'mode',
      'path',
      'removeUnused',
      'sheet',
      'subsetName',
    ]);
    expect(spec).toMatchObject({
      path: '/data/a.xlsx',
      sheet: 'Data',
      mode: 'overwrite',
      createHierarchy: false,
      subsetName: 'Survei 2024',
      removeUnused: true,
    });
  });

  it('sends the removal only while some empty topic is left out of the mapping', () => {
    const allUsed = ['field:scientific_name', 'topic:3', 'topic:2'];
    expect(importSpec('/a.csv', PREVIEW, allUsed, opts, TOPICS).removeUnused).toBe(false);
    expect(
      importSpec('/a.csv', PREVIEW, PREVIEW.suggestions, { ...opts, removeUnused: false }, TOPICS).removeUnused,
    ).toBe(false);
  });

  it('copies the mapping, so later edits do not change a sent spec', () => {
    const mapping = [...PREVIEW.suggestions];
    const spec = importSpec('/a.csv', PREVIEW, mapping, opts, TOPICS);
    mapping[0] = 'ignore';
    expect(spec.mapping[0]).toBe('field:scientific_name');
  });
});

describe('the result card', () => {
  it("lists every key in the result's order, unknown ones under their own name", () => {
    const entries = resultEntries({
      created: 3,
      descriptions: 2,
      skipped: 1,
      synonyms: 4,
      vernacular: 12345,
      terms: 2,
    });
    expect(entries.map((e) => `${e.label}: ${e.value}`)).toEqual([
      'entitas baru: 3',
      'deskripsi: 2',
      'dilewati: 1',
      'sinonim: 4',
      'nama umum: 12.345',
      'terms: 2',
    ]);
  });

  it('names the rows an archive held that the import left behind', () => {
    const entries = resultEntries({
      created: 1,
      descriptions: 0,
      notImported: { multimedia: 3, occurrences: 4, otherRows: 1200 },
      shortRows: 5,
      skipped: 0,
      unmatchedRows: 2,
    });
    expect(entries.map((e) => `${e.label}: ${e.value}`)).toEqual([
      'entitas baru: 1',
      'deskripsi: 0',
      'tidak diimpor: 4 baris okurensi, 3 baris media, 1.200 baris ekstensi lain',
      'baris lebih pendek daripada meta.xml (kolom yang tidak ada dibaca kosong): 5',
      'dilewati: 0',
      'baris ekstensi tidak diimpor (tanpa takson di inti arsip): 2',
    ]);
  });

  it('lists the names several rows fell onto apart from the counts', () => {
    const r = {
      created: 4,
      merged: [
        { count: 2, name: 'Ficus benjamina', rows: [6, 7] },
        { count: 25, name: 'Ficus', rows: [2, 3] },
      ],
      mergedRows: 25,
      removedColumns: 0,
      skipped: 0,
      updated: 25,
    };
    expect(resultEntries(r).map((e) => e.key)).toEqual([
      'created',
      'mergedRows',
      'removedColumns',
      'skipped',
      'updated',
    ]);
    expect(resultEntries(r)[1].label).toBe('baris digabung');
    expect(mergedLines(r)).toEqual([
      'Ficus benjamina: 2 baris (baris 6, 7)',
      'Ficus: 25 baris (baris 2, 3 dan 23 lainnya)',
    ]);
    expect(mergedLines({ created: 1 })).toEqual([]);
    expect(
      resultEntries({ created: 1, merged: [], mergedRows: 0, skipped: 0, bareEpithets: 0 }).map((e) => e.key),
    ).toEqual(['created', 'skipped']);
    expect(
      resultEntries({ created: 1, skipped: 0, bareEpithets: 2, epithetsLowered: 1 }).map(
        (e) => `${e.label}: ${e.value}`,
      ),
    ).toEqual(['entitas baru: 1', 'dilewati: 0', 'epitet tanpa genus dilewati: 2', 'epitet diubah ke huruf kecil: 1']);
    expect(resultEntries({ created: 1, epithetsLowered: 0 }).map((e) => e.key)).toEqual(['created']);
  });

  it('names the rows from an epithet column when no column holds the names', () => {
    const parts = ['field:family', 'field:genus', 'field:specific_epithet'];
    expect(hasScientificName(parts)).toBe(true);
    expect(nameJoinColumn(parts)).toBe('field:specific_epithet');
    expect(hasScientificName(['field:family', 'field:genus'])).toBe(false);
    expect(nameJoinColumn(['field:scientific_name', 'field:genus', 'field:specific_epithet'])).toBe(
      'field:scientific_name',
    );
  });

  it('says what a table import did', () => {
    expect(tableDoneText({ created: 5, updated: 0, skipped: 1, removedColumns: 0 })).toBe(
      'Impor selesai: 5 baru, 0 diperbarui',
    );
  });

  it('takes a single chosen path and ignores a cancelled or multiple choice', () => {
    expect([
      singleChoice('/a/b.zip'),
      singleChoice(null),
      singleChoice(''),
      singleChoice(['/a', '/b']),
      singleChoice(['/a']),
    ]).toEqual(['/a/b.zip', null, null, null, null]);
    expect([fileNameOf('/home/u/Data tumbuhan.xlsx'), fileNameOf('plain.csv')]).toEqual([
      'Data tumbuhan.xlsx',
      'plain.csv',
    ]);
  });
});
