// The views of the shell: their ids, sidebar labels and places.
import type { DashboardStats, ViewId } from './types';
import type { IconName } from './palette';

export interface ViewDef {
  id: ViewId;
  label: string;
  icon: IconName;
  place: 'main' | 'tools' | 'bottom';
  badge?: (s: DashboardStats) => number | null;
  highlight?: boolean;
  badgeTitle?: string;
}

export const VIEWS: readonly ViewDef[] = [
  { id: 'home', label: 'Beranda', icon: 'home', place: 'main' },
  { id: 'taxa', label: 'Entitas & Topik', icon: 'leaf', place: 'main', badge: (s) => s.taxa },
  { id: 'topics', label: 'Topik & Subset', icon: 'list', place: 'main', badge: (s) => s.topics },
  { id: 'media', label: 'Media', icon: 'image', place: 'main', badge: (s) => s.media },
  { id: 'glossary', label: 'Glosarium', icon: 'book', place: 'main', badge: (s) => s.terms },
  { id: 'services', label: 'Layanan Web', icon: 'globe', place: 'tools', badge: (s) => (s.unchecked > 0 ? s.unchecked : null), highlight: true, badgeTitle: 'Nama belum dicek' },
  { id: 'import', label: 'Impor', icon: 'upload', place: 'tools' },
  { id: 'export', label: 'Ekspor', icon: 'download', place: 'tools' },
  { id: 'reports', label: 'Laporan & Kualitas', icon: 'chart', place: 'tools' },
  { id: 'trash', label: 'Sampah', icon: 'trash', place: 'bottom', badge: (s) => (s.trash > 0 ? s.trash : null) },
  { id: 'settings', label: 'Pengaturan', icon: 'settings', place: 'bottom' },
];

export function viewLabel(id: ViewId): string {
  return VIEWS.find((v) => v.id === id)?.label ?? id;
}

// The sidebar keeps only its icons on the taxa workspace and in narrow windows.
export function sidebarNarrow(view: ViewId, width: number): boolean {
  return view === 'taxa' || width < 1000;
}
