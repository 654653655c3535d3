// What the interface does with each item of the application menu. The menu
// sends its ids whether or not a project is open; most only make sense with one.
import { invoke } from './ipc';
import { baseName } from './format';
import { showError, showToast } from './toasts.svelte';
import {
  chooseProjectFolder,
  closeProject,
  currentEditorFont,
  navigate,
  newProject,
  handOver,
  setEditorFontSize,
  ui,
} from './state.svelte';
import { checkForUpdate } from './update.svelte';
import { EDITOR_FONT_DEFAULT } from './look';
import { keyLabel } from './platform';
import type { ViewId } from './types';
import { isWsAction } from './handover';

const GO: Record<string, ViewId> = {
  'go-home': 'home',
  'go-taxa': 'taxa',
  'go-topics': 'topics',
  'go-media': 'media',
  'go-glossary': 'glossary',
  'go-services': 'services',
  'go-reports': 'reports',
  import: 'import',
  export: 'export',
};

const WITHOUT_PROJECT = new Set(['project-new', 'project-open', 'prefs', 'help']);

export function helpText(): string {
  return `Panduan: ${keyLabel('CmdOrCtrl+K')} untuk pencarian global & perintah, ${keyLabel('CmdOrCtrl+/')} untuk semua pintasan keyboard. Semua perubahan tersimpan otomatis.`;
}

export function handleMenu(id: unknown): void {
  if (typeof id !== 'string') return;
  switch (id) {
    case 'text-bigger':
      return setEditorFontSize(currentEditorFont() + 1);
    case 'text-smaller':
      return setEditorFontSize(currentEditorFont() - 1);
    case 'text-reset':
      return setEditorFontSize(EDITOR_FONT_DEFAULT);
    case 'shortcuts':
      ui.shortcutsOpen = true;
      return;
  }
  if (!ui.project && !WITHOUT_PROJECT.has(id)) return;

  if (isWsAction(id)) return handOver('ws', id);
  if (id in GO) return navigate(GO[id]);
  switch (id) {
    case 'ai-assistant':
      ui.assistantOpen = !ui.assistantOpen;
      return;
    case 'project-new':
      void newProject();
      return;
    case 'project-open':
      void chooseProjectFolder();
      return;
    case 'project-close':
      void closeProject();
      return;
    case 'update-check':
      void checkForUpdate(true);
      return;
    case 'prefs':
      if (ui.project) navigate('settings');
      return;
    case 'taxon-new':
      return handOver('new-taxon', null);
    case 'find':
      return handOver('focus-search', null);
    case 'find-replace':
      ui.findOpen = true;
      return;
    case 'palette':
      ui.paletteOpen = true;
      return;
    case 'backup':
      invoke('project_backup').then(
        (path) => showToast(`Cadangan dibuat: ${baseName(String(path))}`, 'ok'),
        (e) => showError(e),
      );
      return;
    case 'help':
      showToast(helpText(), 'info', undefined, 8000);
      return;
  }
}
