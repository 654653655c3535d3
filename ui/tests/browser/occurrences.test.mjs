// The occurrences tab of a taxon and the occurrence import dialog, against
// the real core: records made, refused, edited and deleted in the tab, and a
// CSV imported through the dialog with its report.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { withApp, screenshot, toastShown } from './support/harness.mjs';

const CSV = [
  'scientificName,decimalLatitude,decimalLongitude,eventDate,locality,Foto',
  'Rafflesia arnoldii R.Br.,3°27\' LS,102.1,2020-01-05,Bengkulu,a.jpg',
  'Rafflesia arnoldii,-3.45,102.1,2020-01-05,Bengkulu,a.jpg',
  'Rafflesia arnoldi,1,1,,,',
  'Rafflesia arnoldi,1,1,,,',
].join('\n');

test('occurrences tab: new, refused, edited, deleted; import dialog with its report', async (t) => {
  const dialogPath = (home) => path.join(home, 'okurensi.csv');
  await withApp(t, { dialogPath, coreOnly: true }, async ({ server, page }) => {
    fs.writeFileSync(server.dialogPath, CSV);
    const taxonId = await page.evaluate(async (p) => {
      const f = window.__tkFrame;
      f.state.project = await f.invoke('project_create', { path: p, title: 'Okurensi', sample: true, blankColumns: false });
      const picks = await f.invoke('taxon_lookup', { text: 'Rafflesia arnoldii' });
      const id = picks[0].id;
      // Only the records this test makes.
      const detail = await f.invoke('taxon_get', { id });
      await f.invoke('occurrence_delete_many', { ids: detail.occurrences.map((o) => o.id) });
      f.showEntityTab('okurensi', id);
      return id;
    }, path.join(server.home, 'Okurensi.tanakora'));
    const tab = page.getByTestId('occurrences-tab');
    await tab.getByText('Belum ada catatan perjumpaan.').waitFor();
    const mapButton = tab.getByRole('button', { name: 'Peta interaktif' });
    assert.equal(await mapButton.isDisabled(), true);
    assert.equal(await mapButton.getAttribute('title'), 'Belum ada titik berkoordinat');

    // A new record.
    await tab.getByRole('button', { name: 'Catatan baru' }).click();
    const form = page.getByTestId('occurrence-form');
    await form.getByLabel('Lokasi').fill('TN Kerinci Seblat');
    await form.getByLabel('Provinsi').fill('Jambi');
    await form.getByLabel('Lintang (desimal)').fill('-1.75');
    await form.getByLabel('Bujur (desimal)').fill('101.25');
    await form.getByLabel('Jenis catatan').selectOption('PreservedSpecimen');
    await form.getByRole('button', { name: 'Simpan' }).click();
    await form.waitFor({ state: 'detached' });
    const row = tab.getByTestId('occurrence-row');
    await row.getByText('TN Kerinci Seblat, Jambi').waitFor();
    await row.getByText('-1.75, 101.25').waitFor();
    await row.getByText('Spesimen herbarium/museum').waitFor();
    assert.equal(await mapButton.getAttribute('title'), 'Buka peta interaktif (zoom & klik titik)');
    assert.equal(await mapButton.isDisabled(), false);

    // A latitude off the globe is refused; the form stays with what was typed.
    await row.getByRole('button', { name: 'Ubah' }).click();
    await form.getByLabel('Lintang (desimal)').fill('95');
    await form.getByRole('button', { name: 'Simpan' }).click();
    await toastShown(page, 'Koordinat di luar rentang yang valid', { kind: 'error' });
    assert.equal(await form.isVisible(), true);
    await form.getByLabel('Lintang (desimal)').fill('-1.5');
    await form.getByLabel('Lokasi').fill('Sungai Penuh');
    await form.getByRole('button', { name: 'Simpan' }).click();
    await row.getByText('Sungai Penuh, Jambi').waitFor();
    await row.getByText('-1.5, 101.25').waitFor();
    assert.equal(await tab.getByTestId('occurrence-row').count(), 1);
    await screenshot(page, 'occurrences-tab');

    await row.getByRole('button', { name: 'Hapus' }).click();
    await tab.getByText('Belum ada catatan perjumpaan.').waitFor();

    // The import dialog: explanation, file, roles, import, report.
    await tab.getByRole('button', { name: 'Impor Excel/CSV' }).click();
    const dlg = page.getByTestId('occ-import-dialog');
    await dlg.getByText('Koordinat desimal maupun derajat-menit-detik dapat dibaca.', { exact: false }).waitFor();
    await dlg.getByRole('button', { name: 'Pilih berkas…' }).click();
    await dlg.getByTestId('occ-file-name').getByText('okurensi.csv').waitFor();
    await dlg.getByText('4 baris').first().waitFor();
    assert.equal(await dlg.getByLabel('Peran kolom scientificName').inputValue(), 'name');
    assert.equal(await dlg.getByLabel('Peran kolom Foto').inputValue(), 'ignore');
    // Without a name column nothing can be imported.
    await dlg.getByLabel('Peran kolom scientificName').selectOption('ignore');
    await dlg.getByTestId('occ-need-name').waitFor();
    const importButton = dlg.getByRole('button', { name: 'Impor 4 baris' });
    assert.equal(await importButton.isDisabled(), true);
    await dlg.getByLabel('Peran kolom scientificName').selectOption('name');
    await dlg.getByLabel('Jenis catatan bila tidak ada kolomnya').selectOption('HumanObservation');
    await screenshot(page, 'occurrence-import-dialog');
    await importButton.click();

    const report = dlg.getByTestId('occ-import-result');
    await report.waitFor();
    await toastShown(page, '1 okurensi diimpor untuk 1 entitas · 1 nama tidak ada di proyek (dilewati)', { kind: 'warn' });
    assert.match(await report.innerText(), /1\s*catatan diimpor[\s\S]*1\s*entitas[\s\S]*1\s*duplikat dilewati[\s\S]*0\s*tanpa koordinat valid/);
    const skipped = dlg.getByTestId('occ-skipped');
    await skipped.getByText('Rafflesia arnoldi', { exact: true }).waitFor();
    await skipped.getByText('Rafflesia arnoldii', { exact: true }).waitFor();
    await screenshot(page, 'occurrence-import-result');
    await dlg.getByRole('button', { name: 'Selesai' }).click();
    await dlg.waitFor({ state: 'detached' });

    // The tab follows the data: the imported record is listed.
    await tab.getByTestId('occurrence-row').getByText('-3.45, 102.1').waitFor();
    const detail = await server.ipc('taxon_get', { id: taxonId });
    assert.equal(detail.occurrences.length, 1);
    assert.equal(detail.occurrences[0].basisOfRecord, 'HumanObservation');
    assert.equal(detail.occurrences[0].source, 'Impor: okurensi.csv');
  });
});
