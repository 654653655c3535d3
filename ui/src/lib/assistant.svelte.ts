// The assistant's conversation for as long as the interface runs. It lives
// outside the panel, so closing and reopening the panel keeps it and a
// running loop goes on while the panel is closed.
import { invoke } from './ipc';
import { markDataChanged, ui } from './state.svelte';
import { lsGet } from './storage';
import { newConversation, resetConversation, runLoop, screenContext, stopLoop, type LoopDeps } from './ai_loop';

export const conv = $state(newConversation());

const deps: LoopDeps = {
  toolsList: () => invoke('ai_tools_list'),
  step: (messages) => invoke('ai_step', { messages }),
  tool: (name, input) => invoke('ai_tool', { name, input }),
  cancel: () => invoke('ai_cancel'),
  taxonName: async (id) => (await invoke('taxon_get', { id })).taxon.scientificName,
  mediaName: async (id) => (await invoke('media_get', { id })).media.originalName,
  dataChanged: markDataChanged,
};

export function currentContext(): string {
  return screenContext(ui.view, ui.selectedTaxon, lsGet('tk.ws.topic'));
}

export function sendMessage(typed: string): Promise<boolean> {
  return runLoop(conv, typed, currentContext(), ui.project?.path ?? '', deps);
}

export function stopAssistant(): void {
  stopLoop(conv, deps);
}

export function startNewConversation(): void {
  resetConversation(conv, deps);
}
