// The conservation status check as every screen starts it (the taxon
// detail, the selection's quick action, the command palette): one job over
// the given taxa, then one notice that says what it found.
import { invoke } from './ipc';
import { awaitJob } from './jobs.svelte';
import { showToast, type ToastKind } from './toasts.svelte';
import { attempt } from './action';
import type { StatusCheckResult, StatusDataSummary } from './types';

export const STATUS_NOTICE_MS = 7000;

// The notice of a finished run; a warning when GBIF could not be reached.
export function statusCheckNotice(r: StatusCheckResult, idCount: number): { text: string; kind: ToastKind } {
  const head = idCount === 1 ? 'Status konservasi diperbarui' : `${r.checked} entitas dicek`;
  let text = `${head}: ${[`${r.p106} dilindungi P.106`, `${r.cites} CITES`, `${r.iucn} kategori IUCN`].join(' · ')}`;
  if (r.offline) text += ' — GBIF tidak terjangkau, IUCN dilewati';
  return { text, kind: r.offline ? 'warn' : 'ok' };
}

// Label of the taxon-detail button: a re-check once the taxon has a status.
export function statusCheckLabel(hasStatus: boolean): string {
  return hasStatus ? 'Cek ulang status' : 'Cek status';
}

// Runs the check and shows its notice; answers the result, or null when it
// failed (the failure is shown).
export async function runStatusCheck(taxonIds: number[]): Promise<StatusCheckResult | null> {
  const r = await attempt(async () => {
    const r = await awaitJob<StatusCheckResult>(invoke('status_check', { taxonIds }));
    const notice = statusCheckNotice(r, taxonIds.length);
    showToast(notice.text, notice.kind, undefined, STATUS_NOTICE_MS);
    return r;
  });
  return r ?? null;
}

// The information line of the settings card.
export function statusDataLine(s: StatusDataSummary): string {
  const origin = s.asal === 'server' ? 'unduhan dari server' : 'bawaan aplikasi';
  return `${s.versi} (${origin}) · P.106: ${s.p106Jumlah} jenis · CITES: ${s.citesJumlah} taksa (berlaku sejak ${String(s.citesBerlaku ?? '—')})`;
}

// The notice after an update of the status data.
export function statusUpdateNotice(s: StatusDataSummary & { diperbarui: boolean }): string {
  return s.diperbarui ? `Data status diperbarui ke versi ${s.versi}` : `Data status sudah terbaru (versi ${s.versi})`;
}
