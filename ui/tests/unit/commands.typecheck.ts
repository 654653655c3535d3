// Checked by svelte-check, never run: each marked line must stay a type
// fault, so a loosened command map shows up as an unused expectation.
import { invoke } from '../../src/lib/ipc';

export async function wrongUses(): Promise<void> {
  // @ts-expect-error an argument key the command does not take
  await invoke('project_open', { file: '/tmp/a.tanakora' });
  // @ts-expect-error a required argument left out
  await invoke('recent_remove');
  // @ts-expect-error a command that does not exist
  await invoke('project_opne', { path: '/tmp/a.tanakora' });
  const stats = await invoke('dashboard_stats');
  // @ts-expect-error an answer field the record does not have
  void stats.speciesCount;
  const hits = await invoke('global_search', { text: 'raf', limit: 6 });
  // @ts-expect-error the answer's lists are typed
  void hits.entities[0].scientificNam;
}
