// State the media screens share while the application runs: the thumbnail
// versions (raised when the user replaces or resets a preview, so every tile
// of that item fetches the new picture) and the full-size viewer.
import { invoke } from './ipc';
import { awaitJob } from './jobs.svelte';
import { openExternal } from './shell';
import { showToast } from './toasts.svelte';
import { attempt } from './action';
import type { LinkTarget, Media, MediaImportResult } from './types';

export const thumbVersions = $state<Record<number, number>>({});

export function bumpThumb(id: number): void {
  thumbVersions[id] = (thumbVersions[id] ?? 0) + 1;
}

export const viewer = $state<{ item: Media | null }>({ item: null });

export function openViewer(m: Media): void {
  viewer.item = m;
}

export function closeViewer(): void {
  viewer.item = null;
}

export async function openInApp(id: number): Promise<void> {
  await attempt(async () => openExternal(await invoke('media_abs_path', { id })));
}

// A file added with something to say (a picture cut short) is named in a
// toast of its own beside the caller's summary.
export async function importFiles(
  paths: string[],
  categoryId: number | null,
  link: LinkTarget | null,
): Promise<MediaImportResult> {
  const r = await awaitJob<MediaImportResult>(invoke('media_import', { paths, categoryId, link }));
  for (const w of r.warnings ?? []) showToast(w, 'warn', undefined, 9000);
  return r;
}

export function asPaths(chosen: string | string[] | null): string[] {
  if (chosen === null) return [];
  return Array.isArray(chosen) ? chosen : [chosen];
}
