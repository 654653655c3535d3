// Native services of the desktop shell, reached through the same door as the
// core's commands. In a browser most of them are unavailable and fail with
// the devserver's message; callers decide whether that matters.
import { invoke } from './ipc';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export function dialogOpen(opts: { directory?: boolean; multiple?: boolean; title?: string; filters?: DialogFilter[] }): Promise<string | string[] | null> {
  return invoke('shell_dialog_open', opts);
}

export function dialogSave(opts: { title?: string; defaultPath?: string; filters?: DialogFilter[] }): Promise<string | null> {
  return invoke('shell_dialog_save', opts);
}

export function openExternal(target: string): Promise<unknown> {
  return invoke('shell_open', { target });
}

export function reveal(path: string): Promise<unknown> {
  return invoke('shell_reveal', { path });
}

// Window moves and maximising are comforts; a browser has none of them.
export function windowAction(action: 'minimize' | 'toggleMaximize' | 'close' | 'startDrag'): void {
  invoke('shell_window', { action }).catch(() => {});
}

// Mouse handlers for the strips that move the window.
export function dragStrip(node: HTMLElement): { destroy(): void } {
  const down = (e: MouseEvent) => {
    if (e.button !== 0 || e.target !== node) return;
    if (e.detail === 2) windowAction('toggleMaximize');
    else windowAction('startDrag');
  };
  node.addEventListener('mousedown', down);
  return { destroy: () => node.removeEventListener('mousedown', down) };
}
