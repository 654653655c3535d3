// What a button or menu item does once it is pressed: the work, a notice of
// its success, and its failure shown the one way every failure is shown.
// Nothing a user did is lost to an unhandled rejection, and a busy flag
// always comes down again, whichever way the work ended.
import { showError, showToast } from './toasts.svelte';

export interface RunOptions<T> {
  // Told true before the work starts and false once it has settled.
  busy?: (on: boolean) => void;
  // The notice of a success, made from the work's value when it needs it.
  success?: string | ((value: T) => string);
}

// Runs `action` and answers its value, or undefined once its failure is
// shown; it never rejects, so a caller can leave it unawaited.
export async function attempt<T>(action: () => Promise<T> | T, options: RunOptions<T> = {}): Promise<T | undefined> {
  options.busy?.(true);
  try {
    const value = await action();
    const { success } = options;
    if (success !== undefined) showToast(typeof success === 'string' ? success : success(value), 'ok');
    return value;
  } catch (e) {
    showError(e);
    return undefined;
  } finally {
    options.busy?.(false);
  }
}
