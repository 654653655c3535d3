// The views of the shell: their ids, sidebar labels, places and screens.
// A screen's code is loaded the first time its view is shown; a view without
// one shows the frame's placeholder saying what it will hold.
import type { Component } from 'svelte';
import type { DashboardStats, ViewId } from './types';
import type { IconName } from './palette';

export type ScreenLoader = () => Promise<{ default: Component }>;

export interface ViewDef {
  id: ViewId;
  label: string;
  icon: IconName;
  place: 'main' | 'tools' | 'bottom';
  badge?: (s: DashboardStats) => number | null;
  highlight?: boolean;
  badgeTitle?: string;
  screen?: ScreenLoader;
  // What the screen will hold, for the placeholder shown until it exists.
  about: string;
}

export const VIEWS: readonly ViewDef[] = [
  { id: 'home', label: 'Beranda', icon: 'home', place: 'main', about: 'Ringkasan isi database dan hal yang perlu diperhatikan.', screen: () => import('../screens/Home.svelte') },
  { id: 'taxa', label: 'Entitas & Topik', icon: 'leaf', place: 'main', badge: (s) => s.taxa, about: 'Daftar entitas dengan topik, teks, media, dan properti tiap entitas.', screen: () => import('../screens/Workspace.svelte') },
  { id: 'topics', label: 'Topik & Subset', icon: 'list', place: 'main', badge: (s) => s.topics, about: 'Topik dan subset halaman informasi: urutan, grup, dan kelengkapannya.' , screen: () => import('../screens/Topics.svelte') },
  { id: 'media', label: 'Media', icon: 'image', place: 'main', badge: (s) => s.media, about: 'Koleksi gambar, suara, video, dan dokumen beserta lisensi dan keterangannya.', screen: () => import('../screens/Media.svelte') },
  { id: 'glossary', label: 'Glosarium', icon: 'book', place: 'main', badge: (s) => s.terms, about: 'Istilah beserta definisinya, yang ditautkan di halaman informasi.' , screen: () => import('../screens/Glossary.svelte') },
  { id: 'services', label: 'Layanan Web', icon: 'globe', place: 'tools', badge: (s) => (s.unchecked > 0 ? s.unchecked : null), highlight: true, badgeTitle: 'Nama belum dicek', about: 'Pengecekan nama ilmiah dan status konservasi lewat layanan web.', screen: () => import('../screens/WebServices.svelte') },
  { id: 'import', label: 'Impor', icon: 'upload', place: 'tools', about: 'Impor entitas dan isi dari Excel, CSV, dan Darwin Core Archive.', screen: () => import('../screens/Import.svelte') },
  { id: 'export', label: 'Ekspor', icon: 'download', place: 'tools', about: 'Ekspor ke HTML, PDF, Word, XML, Excel, dan Darwin Core Archive.', screen: () => import('../screens/Export.svelte') },
  { id: 'reports', label: 'Laporan & Kualitas', icon: 'chart', place: 'tools', about: 'Laporan isi dan pemeriksaan kualitas data, media, dan okurensi.' , screen: () => import('../screens/Reports.svelte') },
  { id: 'trash', label: 'Sampah', icon: 'trash', place: 'bottom', badge: (s) => (s.trash > 0 ? s.trash : null), about: 'Entitas, topik, dan media yang dihapus, untuk dipulihkan atau dihapus permanen.' , screen: () => import('../screens/Trash.svelte') },
  { id: 'settings', label: 'Pengaturan', icon: 'settings', place: 'bottom', about: 'Info proyek, tampilan, dan preferensi aplikasi.', screen: () => import('../screens/Settings.svelte') },
];

export function viewDef(id: ViewId): ViewDef {
  return VIEWS.find((v) => v.id === id) ?? VIEWS[0];
}

export function viewLabel(id: ViewId): string {
  return VIEWS.find((v) => v.id === id)?.label ?? id;
}

// Whether a view has a screen in this build (others show the placeholder).
export function viewBuilt(id: ViewId): boolean {
  return !!VIEWS.find((v) => v.id === id)?.screen;
}

// The sidebar keeps only its icons on the taxa workspace and in narrow windows.
export function sidebarNarrow(view: ViewId, width: number): boolean {
  return view === 'taxa' || width < 1000;
}
