// Theme, colour palette and editor font size on the document element.
import type { Prefs } from './types';

export const EDITOR_FONT_DEFAULT = 15;
export const EDITOR_FONT_MIN = 11;
export const EDITOR_FONT_MAX = 30;

export function editorFontOf(prefs: Partial<Prefs> | null | undefined): number {
  const n = prefs?.editorFontSize;
  return typeof n === 'number' && n > 0 ? n : EDITOR_FONT_DEFAULT;
}

export function clampEditorFont(n: number): number {
  const r = Math.round(n);
  if (!Number.isFinite(r)) return EDITOR_FONT_DEFAULT;
  return Math.min(EDITOR_FONT_MAX, Math.max(EDITOR_FONT_MIN, r));
}

export function applyLookTo(root: HTMLElement, prefs: Partial<Prefs> | null | undefined): void {
  const theme = typeof prefs?.theme === 'string' && prefs.theme ? prefs.theme : 'system';
  if (theme === 'system') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', theme);
  root.style.setProperty('--editor-font', `${editorFontOf(prefs)}px`);
  const palette = typeof prefs?.palette === 'string' && prefs.palette ? prefs.palette : 'oranye';
  if (palette === 'oranye') root.removeAttribute('data-palette');
  else root.setAttribute('data-palette', palette);
}
