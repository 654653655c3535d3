// A list the keyboard reaches as one Tab stop: the arrows move within it,
// the way a list box, a tree or a group of radio buttons does on the
// desktop. The list keeps one item at tabindex 0 and the others at -1.

// Which arrows move: up and down, left and right, or either (a grid of cards
// read as one row).
export type RovingAxis = 'vertical' | 'horizontal' | 'both';

export interface RovingOptions {
  axis?: RovingAxis;
  // Past the last item to the first and back (radio groups do; lists stop).
  wrap?: boolean;
  // How many items PageUp and PageDown pass over; they do nothing without.
  page?: number;
}

const BACK: Record<RovingAxis, string[]> = {
  vertical: ['ArrowUp'],
  horizontal: ['ArrowLeft'],
  both: ['ArrowUp', 'ArrowLeft'],
};
const FORWARD: Record<RovingAxis, string[]> = {
  vertical: ['ArrowDown'],
  horizontal: ['ArrowRight'],
  both: ['ArrowDown', 'ArrowRight'],
};

// The item a key moves to from `at` (-1: none yet) among `count`, or null
// for a key the list leaves alone.
export function rovingTarget(key: string, at: number, count: number, opts: RovingOptions = {}): number | null {
  if (count <= 0) return null;
  const axis = opts.axis ?? 'vertical';
  const last = count - 1;
  const clamp = (i: number) => Math.max(0, Math.min(last, i));
  if (key === 'Home') return 0;
  if (key === 'End') return last;
  if (opts.page && key === 'PageDown') return clamp(at + opts.page);
  if (opts.page && key === 'PageUp') return clamp(at - opts.page);
  if (FORWARD[axis].includes(key)) {
    if (at >= last) return opts.wrap ? 0 : last;
    return at + 1;
  }
  if (BACK[axis].includes(key)) {
    if (at < 0) return 0;
    if (at === 0) return opts.wrap ? last : 0;
    return at - 1;
  }
  return null;
}

// Handles a key pressed inside `list`, whose items are the elements matching
// `items`: moves the focus to the item the key leads to and answers its
// index, or null when the key is not the list's (it then goes on as usual).
// Keys held with a modifier are left to the shortcuts.
export function rovingKey(e: KeyboardEvent, list: HTMLElement, items: string, opts: RovingOptions = {}): number | null {
  if (e.altKey || e.ctrlKey || e.metaKey) return null;
  const all = [...list.querySelectorAll<HTMLElement>(items)];
  const from = all.findIndex((el) => el === document.activeElement || el.contains(document.activeElement));
  const to = rovingTarget(e.key, from, all.length, opts);
  if (to === null) return null;
  e.preventDefault();
  all[to].focus();
  return to;
}

// A tab list is one Tab stop too: ← and → go to the next tab and show it
// (the tab's own click does the showing); a disabled tab is passed over.
export function tabListKey(e: KeyboardEvent): void {
  const list = e.currentTarget as HTMLElement;
  if (rovingKey(e, list, '[role="tab"]:not([disabled])', { axis: 'horizontal', wrap: true }) !== null)
    (document.activeElement as HTMLElement | null)?.click();
}
