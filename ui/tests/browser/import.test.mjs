// The import view against the real core: a CSV and a workbook of two sheets
// through the preview and the column mapping, a Darwin Core Archive, the
// own XML format and a folder of per-entity XML files, each chosen through
// the devserver's dialog stand-in; files the readers refuse; a long table
// import stopped from the jobs panel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { withApp, screenshot, toastShown, cancelJobOnSight } from './support/harness.mjs';
import { startFakeGbif } from './support/fake_gbif.mjs';
import { writeXlsx, writeZip } from './support/zip_write.mjs';

const SIZES = [
  { width: 1360, height: 860, tag: 'wide' },
  { width: 720, height: 480, tag: 'small' },
];

// Ten taxa; the third column has no header, "Warna bunga" becomes a new topic.
const CSV = [
  'Nama ilmiah,Famili,,Habitat,Warna bunga,Nama daerah',
  ...[
    'Rafflesia arnoldii',
    'Rafflesia patma',
    'Rafflesia keithii',
    'Amorphophallus titanum',
    'Amorphophallus paeoniifolius',
    'Nepenthes gracilis',
    'Nepenthes ampullaria',
    'Nepenthes mirabilis',
    'Ficus benjamina',
    'Ficus elastica',
  ].map(
    (n, i) =>
      `${n},${n.startsWith('Rafflesia') ? 'Rafflesiaceae' : n.startsWith('Amorpho') ? 'Araceae' : n.startsWith('Nepenthes') ? 'Nepenthaceae' : 'Moraceae'},catatan ${i + 1},Hutan hujan ${i + 1},merah,Nama ${i + 1}`,
  ),
].join('\n');

const META = `<?xml version="1.0" encoding="UTF-8"?>
<archive xmlns="http://rs.tdwg.org/dwc/text/" metadata="eml.xml">
  <core encoding="UTF-8" fieldsTerminatedBy="\\t" linesTerminatedBy="\\n" fieldsEnclosedBy="" ignoreHeaderLines="1" rowType="http://rs.tdwg.org/dwc/terms/Taxon">
    <files><location>taxon.txt</location></files>
    <id index="0"/>
    <field index="1" term="http://rs.tdwg.org/dwc/terms/scientificName"/>
    <field index="2" term="http://rs.tdwg.org/dwc/terms/taxonRank"/>
    <field index="3" term="http://rs.tdwg.org/dwc/terms/parentNameUsageID"/>
    <field index="4" term="http://rs.tdwg.org/dwc/terms/acceptedNameUsageID"/>
    <field index="5" term="http://rs.tdwg.org/dwc/terms/taxonomicStatus"/>
  </core>
  <extension fieldsTerminatedBy="," fieldsEnclosedBy="&quot;" ignoreHeaderLines="1" rowType="http://rs.gbif.org/terms/1.0/VernacularName">
    <files><location>vernacular.csv</location></files>
    <coreid index="0"/>
    <field index="1" term="http://rs.tdwg.org/dwc/terms/vernacularName"/>
  </extension>
  <extension ignoreHeaderLines="0" rowType="http://rs.gbif.org/terms/1.0/Description">
    <files><location>description.txt</location></files>
    <coreid index="0"/>
    <field index="1" term="http://purl.org/dc/terms/description"/>
    <field index="2" term="http://purl.org/dc/terms/type"/>
  </extension>
</archive>
`;

function writeArchive(file) {
  writeZip(file, [
    ['meta.xml', META],
    [
      'taxon.txt',
      'id\tname\trank\tparent\taccepted\tstatus\n1\tNepenthaceae\tfamily\t\t\taccepted\n2\tNepenthes\tgenus\t1\t\taccepted\n3\tNepenthes gracilis Korth.\tspecies\t2\t3\taccepted\n4\tNepenthes angustifolia Mast.\tspecies\t\t3\tsynonym\n5\t\tspecies\t\t\t\n',
    ],
    ['vernacular.csv', 'coreid,name\n3,"Kantong semar, ramping"\n'],
    ['description.txt', '3\tTumbuh di tanah rawa\tdistribution\n'],
  ]);
}

const OWN_XML = `<?xml version="1.0" encoding="UTF-8"?>
<tanakora xmlns="urn:tanakora:schema:1">
 <topics><topic title="Habitat" dwcType="habitat"/></topics>
 <taxa>
  <taxon rank="species" status="accepted"><scientificName>Ficus benjamina</scientificName>
   <names><name type="vernacular" language="id">Beringin</name></names>
   <content><topic title="Habitat"><html>&lt;p&gt;Hutan dataran rendah&lt;/p&gt;</html></topic></content>
  </taxon>
  <taxon rank="species"><scientificName>Ficus elastica</scientificName></taxon>
 </taxa>
</tanakora>
`;

// A fresh project without taxa, made current in the page with its topic list.
async function freshProject(server, page, title = 'Impor') {
  const projectPath = path.join(server.home, `${title}.tanakora`);
  await server.ipc('project_create', { path: projectPath, title, sample: false, blankColumns: false });
  await page.evaluate(async (p) => {
    const f = window.__tkFrame;
    f.state.project = await f.invoke('project_open', { path: p });
    f.state.topics = await f.invoke('topics_list');
    f.state.view = 'import';
  }, projectPath);
  const view = page.getByTestId('import-view');
  await view.getByRole('heading', { name: 'Impor data' }).waitFor();
  return view;
}

const toast = (page, kind, text) => toastShown(page, text, { kind });

async function resultLine(view) {
  return view.getByTestId('import-result').locator('.entry').allInnerTexts();
}

for (const size of SIZES) {
  test(`a CSV through the mapping, then the classification fill, at ${size.tag}`, async (t) => {
    const gbif = await startFakeGbif();
    t.after(() => gbif.stop());
    const dialogPath = (home) => path.join(home, 'Data tumbuhan.csv');
    await withApp(
      t,
      { dialogPath, env: { TK_SERVICES_BASE: gbif.base }, coreOnly: true, ...size },
      async ({ server, page }) => {
        fs.writeFileSync(server.dialogPath, CSV);
        const view = await freshProject(server, page);
        await view.getByText('Sebelum impor, aplikasi membuat cadangan database otomatis.', { exact: false }).waitFor();
        await screenshot(page, `import-cards-${size.tag}`);

        // The occurrence card opens its own dialog over the page.
        await view.getByRole('button', { name: /^Okurensi \(Excel \/ CSV\)/ }).click();
        const occ = page.getByTestId('occ-import-dialog');
        await occ.waitFor();
        await page.keyboard.press('Escape');
        await occ.waitFor({ state: 'detached' });

        await view.getByRole('button', { name: /^Excel \/ CSV/ }).click();
        const file = view.getByTestId('import-file');
        await file.getByText('Data tumbuhan.csv').waitFor();
        await file.getByText('10 baris').waitFor();
        assert.equal(await view.getByTestId('import-cards').count(), 0, 'the mapping replaces the cards');
        assert.equal(await file.getByLabel('Lembar').count(), 0, 'one sheet, no sheet picker');

        const table = view.getByTestId('mapping-table');
        assert.deepEqual(await table.locator('th .col-name').allInnerTexts(), [
          'Nama ilmiah',
          'Famili',
          'Kolom 3',
          'Habitat',
          'Warna bunga',
          'Nama daerah',
        ]);
        assert.equal(await table.locator('tbody tr').count(), 8, 'the first 8 rows only');
        assert.equal(await view.getByLabel('Kolom Nama ilmiah').inputValue(), 'field:scientific_name');
        assert.equal(await view.getByLabel('Kolom Habitat').inputValue(), 'topic:3');
        assert.equal(await view.getByLabel('Kolom Warna bunga').inputValue(), 'newtopic:Warna bunga');
        // The empty header's new-topic choice carries its position.
        assert.equal(
          await view.getByLabel('Kolom Kolom 3').locator('option[value="newtopic:Kolom 3"]').innerText(),
          '+ Topik baru "Kolom 3"',
        );
        const notes = await table.getByTestId('new-topic-note').allInnerTexts();
        assert.deepEqual(notes, ['topik baru · teks singkat']);

        // Without a scientific-name column nothing can be imported.
        const run = view.getByTestId('import-run');
        assert.equal(await run.innerText(), 'Impor 10 baris');
        await view.getByLabel('Kolom Nama ilmiah').selectOption('ignore');
        await view.getByText('Pilih satu kolom sebagai "Nama ilmiah".').waitFor();
        assert.equal(await run.isDisabled(), true);
        await view.getByLabel('Kolom Nama ilmiah').selectOption('field:scientific_name');
        assert.equal(await run.isDisabled(), false);
        await view.getByLabel('Kolom Nama daerah').selectOption('alt:vernacular');

        // Every topic of the new project is empty: the removal starts on and
        // names the ones no column feeds.
        const remove = view.getByLabel(
          'Hapus 7 topik kosong yang tidak dipakai berkas ini (Deskripsi, Ciri Pembeda, Sebaran, Fenologi, …)',
          { exact: true },
        );
        assert.equal(await remove.isChecked(), true);
        assert.equal(await view.getByRole('radio', { name: 'Gabungkan (isi yang kosong saja)' }).isChecked(), true);
        await view.getByPlaceholder('(opsional)').fill('Survei Bengkulu');
        await screenshot(page, `import-mapping-${size.tag}`);

        await run.click();
        await toast(page, 'ok', 'Impor selesai: 10 baru, 0 diperbarui');
        assert.deepEqual(await resultLine(view), [
          'entitas baru: 10 ·',
          'topik kosong dihapus: 7 ·',
          'dilewati: 0 ·',
          'diperbarui: 0 ·',
        ]);
        // The mapping stays on screen with the result under it.
        assert.equal(await table.isVisible(), true);
        await screenshot(page, `import-result-${size.tag}`);

        // What the core holds: the taxa in their families, the names, the subset,
        // the two topics fed by the file and none of the empty ones.
        const topics = await server.ipc('topics_list');
        assert.deepEqual(topics.map((x) => x.title).sort(), ['Habitat', 'Warna bunga']);
        assert.deepEqual(
          await page.evaluate(() => window.__tkFrame.state.topics.map((x) => x.title).sort()),
          ['Habitat', 'Warna bunga'],
          'the shared lists were refreshed',
        );
        const subsets = await server.ipc('subsets_list');
        assert.deepEqual(
          subsets.map((s) => [s.name, s.count]),
          [['Survei Bengkulu', 10]],
        );
        const [hit] = await server.ipc('taxon_lookup', { text: 'Rafflesia arnoldii' });
        const detail = await server.ipc('taxon_get', { id: hit.id });
        assert.equal(detail.taxon.family, 'Rafflesiaceae');
        assert.deepEqual(
          detail.altNames.map((a) => [a.name, a.nameType]),
          [['Nama 1', 'vernacular']],
        );

        // The classification fill over every live taxon; the fake backbone knows none.
        const fill = view.getByRole('button', { name: 'Lengkapi klasifikasi (GBIF)' });
        assert.equal(
          await fill.getAttribute('title'),
          'Isi kerajaan → famili semua entitas dari GBIF Backbone (hanya kolom kosong)',
        );
        await fill.click();
        // Ten species, their four genera and four families: every live taxon.
        await toast(page, 'warn', 'Klasifikasi dilengkapi untuk 0 entitas · 18 tidak ditemukan di GBIF');
        assert.equal(await fill.isDisabled(), false);
        const asked = new Set(
          gbif.requests.filter((r) => r.path === '/api.gbif.org/v1/species/match').map((r) => r.query.name),
        );
        for (const n of ['Rafflesia arnoldii', 'Ficus elastica', 'Rafflesiaceae'])
          assert.ok(asked.has(n), `${n} was looked up: ${[...asked].join(', ')}`);

        // "Ganti berkas" goes back to the cards; "Lihat entitas" to the taxa.
        await file.getByRole('button', { name: 'Ganti berkas' }).click();
        await view.getByTestId('import-cards').waitFor();
        await view.getByRole('button', { name: 'Lihat entitas' }).click();
        await page.waitForFunction(() => window.__tkFrame.state.view === 'taxa');
      },
    );
  });
}

test('a workbook of two sheets: the sheet picker reloads the preview and resets the mapping', async (t) => {
  const dialogPath = (home) => path.join(home, 'Koleksi.xlsx');
  await withApp(t, { dialogPath, coreOnly: true }, async ({ server, page }) => {
    writeXlsx(server.dialogPath, [
      {
        name: 'Tumbuhan',
        rows: [
          ['scientificName', 'family', 'Tinggi'],
          ['Ficus benjamina', 'Moraceae', 20],
          ['Ficus elastica', 'Moraceae', 30],
        ],
      },
      {
        name: 'Hewan',
        rows: [
          ['Nama', 'Famili', 'Catatan lapangan'],
          ['Pongo abelii', 'Hominidae', 'Ketambe'],
          ['Panthera tigris', 'Felidae', null],
          ['Tarsius tarsier', 'Tarsiidae', 'Tangkoko'],
        ],
      },
    ]);
    const view = await freshProject(server, page);
    await view.getByRole('button', { name: /^Excel \/ CSV/ }).click();
    const sheet = view.getByTestId('import-file').getByLabel('Lembar');
    await sheet.waitFor();
    assert.equal(await sheet.inputValue(), 'Tumbuhan');
    assert.deepEqual(await sheet.locator('option').allInnerTexts(), ['Tumbuhan', 'Hewan']);
    await view.getByTestId('import-file').getByText('2 baris').waitFor();
    assert.equal(await view.getByLabel('Kolom Tinggi').inputValue(), 'newtopic:Tinggi');
    assert.deepEqual(await view.getByTestId('new-topic-note').allInnerTexts(), ['topik baru · angka']);
    await view.getByLabel('Kolom family').selectOption('ignore');

    await sheet.selectOption('Hewan');
    await view.getByTestId('import-file').getByText('3 baris').waitFor();
    assert.deepEqual(await view.locator('th .col-name').allInnerTexts(), ['Nama', 'Famili', 'Catatan lapangan']);
    assert.equal(await view.getByLabel('Kolom Famili').inputValue(), 'field:family');
    assert.equal(await view.getByLabel('Kolom Nama').inputValue(), 'field:scientific_name');
    await view.getByRole('radio', { name: 'Hanya tambah entitas baru' }).check();
    await view.getByTestId('import-run').click();
    await toast(page, 'ok', 'Impor selesai: 3 baru, 0 diperbarui');
    assert.equal((await server.ipc('taxon_lookup', { text: 'Tarsius tarsier' })).length, 1);
    assert.equal(
      (await server.ipc('taxon_lookup', { text: 'Ficus benjamina' })).length,
      0,
      'the other sheet was not imported',
    );
  });
});

test('rows that fall onto one taxon are listed under the result, morphospecies apart', async (t) => {
  await withApp(
    t,
    { dialogPath: (home) => path.join(home, 'inventaris.csv'), coreOnly: true },
    async ({ server, page }) => {
      fs.writeFileSync(
        server.dialogPath,
        'Nama ilmiah,Famili\nFicus sp. 1,Moraceae\nFicus benjamina L.,Moraceae\nFicus benjamina,Moraceae\nFicus sp. 2,Moraceae\n',
      );
      const view = await freshProject(server, page);
      await view.getByRole('button', { name: /^Excel \/ CSV/ }).click();
      await view.getByTestId('import-file').getByText('4 baris').waitFor();
      await view.getByTestId('import-run').click();
      await toast(page, 'ok', 'Impor selesai: 3 baru, 1 diperbarui');
      assert.ok((await resultLine(view)).includes('baris digabung: 1 ·'));
      assert.deepEqual(await view.getByTestId('import-merged').locator('li').allInnerTexts(), [
        'Ficus benjamina: 2 baris (baris 3, 4)',
      ]);
      assert.equal((await server.ipc('taxon_lookup', { text: 'Ficus sp. 2' })).length, 1);
    },
  );
});

const JOB_CASES = [
  {
    name: 'a Darwin Core Archive with vernacular and description extensions',
    file: 'checklist.zip',
    card: /Darwin Core Archive/,
    write: writeArchive,
    line: ['entitas baru: 3 ·', 'deskripsi: 1 ·', 'dilewati: 1 ·', 'sinonim: 1 ·', 'nama umum: 1 ·'],
    check: async (server) => {
      const [hit] = await server.ipc('taxon_lookup', { text: 'Nepenthes gracilis' });
      const d = await server.ipc('taxon_get', { id: hit.id });
      assert.deepEqual(d.altNames.map((a) => [a.name, a.nameType]).sort(), [
        ['Kantong semar, ramping', 'vernacular'],
        ['Nepenthes angustifolia', 'synonym'],
      ]);
    },
    // The second run finds every taxon; what it counts again adds no copies.
    again: ['entitas baru: 0 ·', 'deskripsi: 1 ·', 'dilewati: 4 ·', 'sinonim: 1 ·', 'nama umum: 1 ·'],
    checkAgain: async (server) => {
      const [hit] = await server.ipc('taxon_lookup', { text: 'Nepenthes gracilis' });
      const d = await server.ipc('taxon_get', { id: hit.id });
      assert.equal(d.altNames.length, 2, JSON.stringify(d.altNames.map((a) => a.name)));
      assert.equal((await server.ipc('dashboard_stats')).taxa, 3);
    },
  },
  {
    name: 'the own XML format',
    file: 'proyek lain.xml',
    card: /^XML/,
    write: (f) => fs.writeFileSync(f, OWN_XML),
    line: ['entitas baru: 2 ·', 'media: 0 ·', 'media tidak ditemukan: 0 ·', 'terms: 0 ·', 'diperbarui: 0 ·'],
    check: async (server) => {
      const [hit] = await server.ipc('taxon_lookup', { text: 'Ficus benjamina' });
      const d = await server.ipc('taxon_get', { id: hit.id });
      assert.deepEqual(
        d.altNames.map((a) => a.name),
        ['Beringin'],
      );
      assert.match(d.contents.map((c) => c.html).join(''), /Hutan dataran rendah/);
    },
    again: ['entitas baru: 0 ·', 'media: 0 ·', 'media tidak ditemukan: 0 ·', 'terms: 0 ·', 'diperbarui: 2 ·'],
  },
  {
    name: 'a folder of per-entity XML files, one of them broken',
    file: 'entitas',
    folder: true,
    card: 'Pilih folder berisi banyak XML',
    write: (dir) => {
      fs.mkdirSync(path.join(dir, 'sub'), { recursive: true });
      fs.writeFileSync(path.join(dir, 'a.xml'), '<Root><Entity name="Tarsius tarsier"></Entity></Root>');
      fs.writeFileSync(
        path.join(dir, 'sub', 'b.XML'),
        '<Root><Entity name="Macaca nigra"></Entity><Entity name="Babyrousa celebensis"><Description>Babirusa</Description></Entity></Root>',
      );
      fs.writeFileSync(path.join(dir, 'rusak.xml'), '<Root><Entity name="Anoa depressicornis"></Root>');
    },
    line: ['entitas baru: 3 ·', 'media: 0 ·', 'media tidak ditemukan: 0 ·', 'diperbarui: 0 ·'],
    check: async (server) => {
      assert.equal((await server.ipc('taxon_lookup', { text: 'Macaca nigra' })).length, 1);
      assert.equal(
        (await server.ipc('taxon_lookup', { text: 'Anoa depressicornis' })).length,
        0,
        'the broken file is skipped whole',
      );
    },
  },
];

for (const c of JOB_CASES) {
  test(`import view: ${c.name}`, async (t) => {
    await withApp(t, { dialogPath: (home) => path.join(home, c.file), coreOnly: true }, async ({ server, page }) => {
      c.write(server.dialogPath);
      const view = await freshProject(server, page);
      const start = () =>
        (typeof c.card === 'string'
          ? view.getByRole('button', { name: c.card })
          : view.getByTestId('import-cards').getByRole('button', { name: c.card }).first()
        ).click();
      await start();
      await toast(page, 'ok', 'Impor selesai');
      await view.getByTestId('import-result').waitFor();
      assert.deepEqual(await resultLine(view), c.line);
      // The cards stay through an archive or XML import.
      assert.equal(await view.getByTestId('import-cards').isVisible(), true);
      assert.equal(await view.getByTestId('import-busy').count(), 0);
      await c.check(server);
      if (c.again) {
        await start();
        // The second run's result replaces the first.
        const want = c.again.join('|');
        await page
          .waitForFunction(
            (w) =>
              [...document.querySelectorAll('[data-testid="import-result"] .entry')]
                .map((e) => e.textContent.trim())
                .join('|') === w,
            want,
          )
          .catch(async () => assert.deepEqual(await resultLine(view), c.again));
        if (c.checkAgain) await c.checkAgain(server);
      }
    });
  });
}

const BAD_CASES = [
  {
    name: 'a workbook that is not one',
    file: 'rusak.xlsx',
    card: /^Excel \/ CSV/,
    content: 'bukan zip',
    message: /^Gagal membuka .*rusak\.xlsx: bukan arsip ZIP yang sah$/,
  },
  {
    name: 'an archive without meta.xml',
    file: 'tanpa-meta.zip',
    card: /Darwin Core Archive/,
    zip: [['taxon.txt', 'id\tname\n1\tA b\n']],
    message: /meta\.xml tidak ditemukan dalam arsip/,
  },
  {
    name: 'an XML file with a wrong end tag',
    file: 'salah.xml',
    card: /^XML/,
    content: OWN_XML.replace('</taxa>', '</taxon>'),
    message: /XML tidak valid pada baris \d+ kolom \d+: tag penutup <\/taxon> tidak cocok/,
  },
  { name: 'a file that is gone', file: 'hilang.csv', card: /^Excel \/ CSV/, message: /hilang\.csv/ },
];

test('files the readers refuse show their message and change nothing', async (t) => {
  for (const c of BAD_CASES) {
    await t.test(c.name, async (tt) => {
      await withApp(tt, { dialogPath: (home) => path.join(home, c.file), coreOnly: true }, async ({ server, page }) => {
        if (c.content !== undefined) fs.writeFileSync(server.dialogPath, c.content);
        if (c.zip) writeZip(server.dialogPath, c.zip);
        const view = await freshProject(server, page);
        await view.getByTestId('import-cards').getByRole('button', { name: c.card }).first().click();
        assert.match(await toast(page, 'error', ''), c.message);
        await view.getByTestId('import-cards').waitFor();
        assert.equal(await view.getByTestId('import-result').count(), 0);
        assert.equal(await view.getByTestId('import-busy').count(), 0, 'busy ends with the failure');
        assert.equal((await server.ipc('dashboard_stats')).taxa, 0);
        if (c.name.startsWith('an XML')) await screenshot(page, 'import-error');
      });
    });
  }
});

// A distinct epithet of letters for each row (digits would make the name's
// tail an authorship and every row the same genus).
function epithet(i) {
  let out = '';
  do {
    out += String.fromCharCode(97 + (i % 26));
    i = Math.floor(i / 26);
  } while (i > 0);
  return `sp${out}`;
}

test('a long table import stopped from the jobs panel leaves no taxa', async (t) => {
  await withApp(t, { dialogPath: (home) => path.join(home, 'besar.csv'), coreOnly: true }, async ({ server, page }) => {
    const lines = ['Nama ilmiah,Famili,Habitat'];
    for (let i = 0; i < 150000; i++) lines.push(`Testia ${epithet(i)},Testaceae,Hutan ${i}`);
    fs.writeFileSync(server.dialogPath, lines.join('\n'));
    const view = await freshProject(server, page);
    await view.getByRole('button', { name: /^Excel \/ CSV/ }).click();
    await view.getByTestId('import-file').getByText('150.000 baris').waitFor();
    const run = view.getByTestId('import-run');
    // The import is stopped from its card the moment the card shows, and its
    // end held back while the running screen is looked at: a quick import
    // cannot finish first on a busy machine.
    await page.evaluate(() => (window.__tkHoldJobEnds = 'Impor tabel'));
    await cancelJobOnSight(page, 'Impor tabel');
    await run.click();
    assert.equal(await run.isDisabled(), true);
    const card = page.getByTestId('job-card').filter({ hasText: 'Impor tabel' });
    await card.waitFor();
    await screenshot(page, 'import-running');
    await page.evaluate(() => window.__tkReleaseJobEnds());
    await toast(page, 'info', 'Dibatalkan oleh pengguna');
    await page.waitForFunction(() => !document.querySelector('[data-testid="import-run"]').disabled);
    assert.equal(await view.getByTestId('import-result').count(), 0);
    assert.equal((await server.ipc('dashboard_stats')).taxa, 0);
  });
});

test('an archive import keeps the cards with the busy notice and stops from the jobs panel', async (t) => {
  await withApp(t, { dialogPath: (home) => path.join(home, 'besar.zip'), coreOnly: true }, async ({ server, page }) => {
    const rows = ['id\tname\trank\tparent\taccepted\tstatus'];
    for (let i = 1; i <= 150000; i++) rows.push(`${i}\tTestia ${epithet(i)}\tspecies\t\t\taccepted`);
    writeZip(server.dialogPath, [
      ['meta.xml', META.replace(/<extension[\s\S]*<\/extension>\n/, '')],
      ['taxon.txt', rows.join('\n')],
    ]);
    const view = await freshProject(server, page);
    await page.evaluate(() => (window.__tkHoldJobEnds = 'Impor Darwin Core Archive'));
    await cancelJobOnSight(page, 'Impor Darwin Core Archive');
    await view
      .getByTestId('import-cards')
      .getByRole('button', { name: /Darwin Core Archive/ })
      .click();
    const busy = view.getByTestId('import-busy');
    await busy.getByText('Mengimpor… lihat progres di pojok kanan bawah.').waitFor();
    assert.equal(await busy.locator('.icon.spin').count(), 1);
    assert.equal(await view.getByTestId('import-cards').isVisible(), true);
    const card = page.getByTestId('job-card').filter({ hasText: 'Impor Darwin Core Archive' });
    await card.waitFor();
    await screenshot(page, 'import-archive-running');
    await page.evaluate(() => window.__tkReleaseJobEnds());
    await toast(page, 'info', 'Dibatalkan oleh pengguna');
    await busy.waitFor({ state: 'detached' });
    assert.equal(await view.getByTestId('import-result').count(), 0);
    assert.equal((await server.ipc('dashboard_stats')).taxa, 0);
  });
});

// A checklist that keeps the epithet in its own column: each row stays its
// own species, and the screen says, before the run, what the mapping does
// to the names while it can still be changed.
test('a checklist of genus and epithet columns keeps every species', async (t) => {
  const dialogPath = (home) => path.join(home, 'Daftar jenis.csv');
  await withApp(t, { dialogPath, coreOnly: true }, async ({ server, page }) => {
    const rows = [
      'Moraceae,Ficus,aurea,Nutt.,ara emas,pohon',
      'Orchidaceae,Dendrobium,aurea,,,anggrek',
      'Moraceae,Ficus,benjamina,L.,beringin,pohon peneduh',
      'Orchidaceae,Bulbophyllum,viridis,,,anggrek kecil',
      'Moraceae,Ficus,Ficus benjamina L.,,,ditulis penuh',
      'Orchidaceae,Bulbophyllum,aurea,,,anggrek emas',
    ];
    fs.writeFileSync(server.dialogPath, ['famili,genus,spesies,author,nama daerah,deskripsi', ...rows].join('\n'));
    const view = await freshProject(server, page, 'Daftar');
    await view.getByRole('button', { name: /^Excel \/ CSV/ }).click();
    const table = view.getByTestId('mapping-table');
    await table.waitFor();
    assert.equal(await view.getByLabel('Kolom spesies').inputValue(), 'field:scientific_name');
    assert.equal(await view.getByLabel('Kolom genus').inputValue(), 'field:genus');
    await table.getByTestId('name-join-note').getByText('5 baris: nama = Genus + epitet').waitFor();
    // The written-out name lands on the row that said "benjamina".
    const repeats = view.getByTestId('import-repeats');
    await repeats.getByText(/^1 baris memakai nama yang sudah dipakai baris lain/).waitFor();

    // Without the genus the epithets name nothing: the screen says at once
    // that their rows will be skipped, and none of them merges.
    await view.getByLabel('Kolom genus').selectOption('ignore');
    await view
      .getByTestId('import-bare')
      .getByText('5 baris hanya berisi epitet tanpa genus dan akan dilewati', { exact: false })
      .waitFor();
    await repeats.waitFor({ state: 'detached' });
    assert.equal(await table.getByTestId('name-join-note').count(), 0);
    await view.getByLabel('Kolom genus').selectOption('field:genus');
    await repeats.getByText(/^1 baris memakai nama/).waitFor();
    assert.equal(await view.getByTestId('import-bare').count(), 0);
    await screenshot(page, 'import-checklist-mapping');

    await view.getByTestId('import-run').click();
    await toastShown(page, 'Impor selesai: 5 baru, 1 diperbarui', { kind: 'ok' });
    const names = (
      await server.ipc('taxa_list', { q: { rank: 'species', sort: 'name', offset: 0, limit: 50 } })
    ).rows.map((r) => r.scientificName);
    assert.deepEqual(names.sort(), [
      'Bulbophyllum aurea',
      'Bulbophyllum viridis',
      'Dendrobium aurea',
      'Ficus aurea',
      'Ficus benjamina',
    ]);
  });
});

test('a checklist without a name column is named from its genus and epithet columns', async (t) => {
  const dialogPath = (home) => path.join(home, 'Bagian nama.csv');
  await withApp(t, { dialogPath, coreOnly: true }, async ({ server, page }) => {
    fs.writeFileSync(
      server.dialogPath,
      [
        'family,genus,specificEpithet,scientificNameAuthorship',
        'Dipterocarpaceae,Dipterocarpus,ELONGATUS,Korth.',
        'Dipterocarpaceae,Dipterocarpus,retusus,Blume',
        'Dipterocarpaceae,Shorea,leprosula,Miq.',
      ].join('\n'),
    );
    const view = await freshProject(server, page, 'Bagian');
    await view.getByRole('button', { name: /^Excel \/ CSV/ }).click();
    const table = view.getByTestId('mapping-table');
    await table.waitFor();
    // The family stays a family: no column is taken for the names.
    assert.equal(await view.getByLabel('Kolom family').inputValue(), 'field:family');
    assert.equal(await view.getByLabel('Kolom specificEpithet').inputValue(), 'field:specific_epithet');
    await table.getByTestId('name-join-note').getByText('3 baris: nama = Genus + epitet').waitFor();
    await view
      .getByTestId('import-lowered')
      .getByText(/^1 baris memuat epitet yang tidak ditulis/)
      .waitFor();
    assert.equal(await view.getByTestId('import-run').isEnabled(), true);

    await view.getByTestId('import-run').click();
    await toastShown(page, 'Impor selesai: 3 baru, 0 diperbarui', { kind: 'ok' });
    await view.getByTestId('import-result').getByText('epitet diubah ke huruf kecil').waitFor();
    const names = (
      await server.ipc('taxa_list', { q: { rank: 'species', sort: 'name', offset: 0, limit: 50 } })
    ).rows.map((r) => r.scientificName);
    assert.deepEqual(names.sort(), ['Dipterocarpus elongatus', 'Dipterocarpus retusus', 'Shorea leprosula']);
  });
});
