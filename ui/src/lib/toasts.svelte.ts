// Toasts: short notices at the bottom of the window. Failures stay a little
// longer than other notices, and one with an action longer still, so there
// is time to reach its button.
import { errorText } from './format';
import { isCancelText } from './jobs.svelte';

export type ToastKind = 'ok' | 'error' | 'warn' | 'info';

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
  action?: ToastAction;
  duration: number;
}

export const TOAST_DEFAULT_MS = 4500;
export const TOAST_ERROR_MS = 7000;
export const TOAST_ACTION_EXTRA_MS = 3000;

export const toasts = $state<{ list: Toast[] }>({ list: [] });
let nextId = 1;

export function dismissToast(id: number): void {
  const i = toasts.list.findIndex((t) => t.id === id);
  if (i >= 0) toasts.list.splice(i, 1);
}

export function toastLifetime(duration: number, hasAction: boolean): number {
  if (duration <= 0) return 0;
  return hasAction ? duration + TOAST_ACTION_EXTRA_MS : duration;
}

export function showToast(
  text: string,
  kind: ToastKind = 'info',
  action?: ToastAction,
  duration = TOAST_DEFAULT_MS,
): number {
  const id = nextId++;
  toasts.list.push({ id, kind, text, action, duration });
  const life = toastLifetime(duration, !!action);
  if (life > 0) setTimeout(() => dismissToast(id), life);
  return id;
}

// A damaged project stays on screen until the user closes the notice: the
// text names the backup to restore from.
export function showProjectWarning(text: string): number {
  return showToast(text, 'warn', undefined, 0);
}

// A job the user stopped did what was asked: that is news, not a failure,
// and so is what it had stored before it stopped.
export function showError(e: unknown): number {
  const text = errorText(e);
  if (isCancelText(text)) return showToast(text, 'info');
  return showToast(text, 'error', undefined, TOAST_ERROR_MS);
}

// Notices belong to what was on screen; a project that closes takes its own.
export function clearToasts(): void {
  toasts.list.splice(0, toasts.list.length);
}
