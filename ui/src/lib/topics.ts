// Topic definitions as the screens edit them: kinds, hints, Darwin Core
// types and the question asked before deleting one.
import { confirmDialog } from './dialogs.svelte';
import { invoke } from './ipc';
import { showError } from './toasts.svelte';
import type { Topic } from './types';

export const FIELD_TYPES: readonly { id: string; label: string; hint: string }[] = [
  { id: 'richtext', label: 'Teks kaya', hint: 'Paragraf bebas dengan format, daftar, dan tabel. Cocok untuk deskripsi, habitat, catatan.' },
  { id: 'text', label: 'Teks singkat', hint: 'Satu baris teks, mis. kode spesimen, nama kolektor, lokasi tipe.' },
  { id: 'number', label: 'Angka', hint: 'Nilai angka, mis. tinggi maksimum (m), ketinggian tempat (mdpl).' },
  { id: 'choice', label: 'Pilihan', hint: 'Satu nilai dari daftar yang Anda tentukan, mis. status endemik.' },
  { id: 'date', label: 'Tanggal', hint: 'Tanggal, mis. tanggal koleksi atau pembaruan terakhir.' },
];

export function fieldTypeLabel(id: string): string {
  return FIELD_TYPES.find((f) => f.id === id)?.label ?? FIELD_TYPES[0].label;
}

export const DWC_TYPES: readonly [string, string][] = [
  ['', '— (umum)'],
  ['description', 'description'],
  ['diagnostic', 'diagnostic'],
  ['habitat', 'habitat'],
  ['distribution', 'distribution'],
  ['biology', 'biology'],
  ['conservation', 'conservation'],
  ['use', 'use'],
  ['management', 'management'],
  ['general', 'general'],
];

export const STANDARD_TOPICS = ['Deskripsi', 'Ciri Pembeda', 'Habitat', 'Sebaran', 'Fenologi', 'Manfaat', 'Status Konservasi', 'Catatan'];

// Asks, then deletes; true when the topic is gone.
export async function deleteTopicAsked(t: Topic, whenEmpty = false): Promise<boolean> {
  const message =
    whenEmpty && t.filledCount === 0
      ? 'Topik ini belum terisi di entitas mana pun.'
      : `Isi topik ini pada ${t.filledCount} entitas akan dihapus. Salinan isi tersimpan di Riwayat masing-masing entitas dan topik bisa dibuat ulang lewat tombol Pulihkan di sana.`;
  if (!(await confirmDialog(`Hapus topik "${t.title}"?`, message, 'Hapus topik', true))) return false;
  try {
    await invoke('topic_delete', { id: t.id });
    return true;
  } catch (e) {
    showError(e);
    return false;
  }
}
