// Where the toasts go: a toast that lies over a button or a field takes it
// away from the user for seconds, so the stack goes to the first of a few
// places along the edges of the content area that covers no control, or
// else the one that covers the least of them.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

const MARGIN = 16;
const BOTTOM = 18;

const STEP = 8;

// The places tried, in order of preference: along the bottom edge first,
// where a notice is looked for, then along the top, then the rows between
// from the bottom up (a small window full of controls still has gaps
// between its cards).
export function toastCandidates(area: Box, width: number, height: number): Box[] {
  const w = Math.min(width, Math.max(0, area.width - 2 * MARGIN));
  const xs = [area.left + (area.width - w) / 2, area.left + area.width - MARGIN - w, area.left + MARGIN];
  const bottom = area.top + area.height - BOTTOM - height;
  const top = area.top + MARGIN;
  const ys = [bottom, top];
  for (let y = bottom - STEP; y > top; y -= STEP) ys.push(y);
  const out: Box[] = [];
  for (const y of ys) for (const left of xs) out.push({ left: Math.round(left), top: Math.round(Math.max(area.top, y)), width: w, height });
  return out;
}

function overlap(a: Box, b: Box): number {
  const w = Math.min(a.left + a.width, b.left + b.width) - Math.max(a.left, b.left);
  const h = Math.min(a.top + a.height, b.top + b.height) - Math.max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// The candidate that covers the least of the controls; the first one of
// those that cover none.
export function toastPlace(candidates: Box[], controls: Box[]): Box | null {
  let best: Box | null = null;
  let least = Infinity;
  for (const c of candidates) {
    let covered = 0;
    for (const k of controls) covered += overlap(c, k);
    if (covered < least) {
      least = covered;
      best = c;
      if (covered === 0) break;
    }
  }
  return best;
}

// What a user may press or type into.
export const CONTROL_SELECTOR =
  'button, input, select, textarea, a[href], [role="button"], [role="slider"], [role="tab"], [role="menuitem"], [role="option"], [role="treeitem"], [role="listitem"][tabindex], [contenteditable="true"]';
