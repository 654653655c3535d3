// Running an export from the interface and reaching what it wrote: shared
// by the export screen and the taxon page's quick-export menu.
import { invoke } from './ipc';
import { awaitJob } from './jobs.svelte';
import { dialogSave, openExternal, reveal } from './shell';
import { showError, showToast } from './toasts.svelte';
import { attempt } from './action';
import { quickExportFileName, quickExportOptions, type ExportResult, type QuickFormat } from './export_options';
import type { ProjectInfo } from './types';

export const EXPORT_WARNING_MS = 9000;

// Opens the result with its default application; where nothing opens it,
// shows it in the file manager instead.
export async function openResult(path: string): Promise<void> {
  try {
    await openExternal(path);
  } catch {
    await revealResult(path);
  }
}

export async function revealResult(path: string): Promise<void> {
  await attempt(() => reveal(path));
}

export function showExportWarnings(r: ExportResult | null): void {
  for (const w of r?.warnings ?? []) showToast(w, 'warn', undefined, EXPORT_WARNING_MS);
}

// Exports one taxon to one file, asking where first. Answers false when the
// user cancelled the dialog or the export failed (the failure is shown).
export async function runQuickExport(
  project: ProjectInfo | null,
  taxon: { id: number; scientificName: string },
  f: QuickFormat,
): Promise<boolean> {
  let dest: string | null;
  try {
    dest = await dialogSave({
      title: `Ekspor ${taxon.scientificName}`,
      defaultPath: `${quickExportFileName(taxon.scientificName)}.${f.ext}`,
      filters: [{ name: f.label, extensions: [f.ext] }],
    });
  } catch (e) {
    showError(e);
    return false;
  }
  if (!dest) return false;
  try {
    const options = quickExportOptions(project, f.id, dest, taxon.id);
    const r = await awaitJob<ExportResult>(invoke('export_run', { options }));
    showToast(`${taxon.scientificName} diekspor ke ${f.label}`, 'ok', {
      label: 'Buka',
      run: () => void openResult(r.path),
    });
    showExportWarnings(r);
    return true;
  } catch (e) {
    showError(e);
    return false;
  }
}
