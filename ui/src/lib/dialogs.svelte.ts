// The one confirm-or-prompt slot. Opening a request while another is shown
// replaces it; the replaced caller gets the cancel answer, so no caller is
// left waiting forever.

export interface DialogRequest {
  kind: 'confirm' | 'prompt';
  title: string;
  message: string;
  okLabel: string;
  danger: boolean;
  value: string;
  placeholder: string;
  multiline: boolean;
  settle: (v: boolean | string | null) => void;
}

export const dialog = $state<{ current: DialogRequest | null }>({ current: null });

function open(req: DialogRequest): void {
  const prev = dialog.current;
  dialog.current = req;
  if (prev) prev.settle(prev.kind === 'confirm' ? false : null);
}

export function confirmDialog(title: string, message = '', okLabel = 'Lanjutkan', danger = false): Promise<boolean> {
  return new Promise((resolve) => {
    open({ kind: 'confirm', title, message, okLabel, danger, value: '', placeholder: '', multiline: false, settle: (v) => resolve(v === true) });
  });
}

export interface PromptOptions {
  message?: string;
  okLabel?: string;
  placeholder?: string;
  multiline?: boolean;
  danger?: boolean;
}

export function promptDialog(title: string, value = '', opts: PromptOptions = {}): Promise<string | null> {
  return new Promise((resolve) => {
    open({
      kind: 'prompt',
      title,
      message: opts.message ?? '',
      okLabel: opts.okLabel ?? '',
      danger: opts.danger ?? false,
      value,
      placeholder: opts.placeholder ?? '',
      multiline: opts.multiline ?? false,
      settle: (v) => resolve(typeof v === 'string' ? v : null),
    });
  });
}

// Called by the dialog component: true/text confirms, anything else cancels.
export function settleDialog(answer: boolean | string | null): void {
  const cur = dialog.current;
  if (!cur) return;
  dialog.current = null;
  if (cur.kind === 'confirm') cur.settle(answer === true);
  else cur.settle(typeof answer === 'string' ? answer : null);
}
