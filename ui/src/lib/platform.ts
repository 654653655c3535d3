// What differs between desktops: how key combinations are written and what
// the file manager is called. Key combinations are kept in the application
// menu's own notation ("CmdOrCtrl+Shift+N") and written here the way the
// desktop's menus write them, so hints and menus always agree.

export type Platform = 'linux' | 'mac';

export function currentPlatform(): Platform {
  const nav = typeof navigator !== 'undefined' ? navigator : undefined;
  const text = `${nav?.platform ?? ''} ${nav?.userAgent ?? ''}`;
  return /Mac|iPhone|iPad/.test(text) ? 'mac' : 'linux';
}

type Mod = 'shift' | 'ctrl' | 'alt' | 'super';

const MOD_NAMES: Record<string, (p: Platform) => Mod> = {
  cmdorctrl: (p) => (p === 'mac' ? 'super' : 'ctrl'),
  commandorcontrol: (p) => (p === 'mac' ? 'super' : 'ctrl'),
  cmd: () => 'super',
  command: () => 'super',
  super: () => 'super',
  meta: () => 'super',
  ctrl: () => 'ctrl',
  control: () => 'ctrl',
  shift: () => 'shift',
  alt: () => 'alt',
  option: () => 'alt',
};

// GTK writes Shift, Ctrl, Alt, Super in that order joined by "+"; the Mac
// writes ⌃⌥⇧⌘ with nothing between.
const LINUX_ORDER: Mod[] = ['shift', 'ctrl', 'alt', 'super'];
const MAC_ORDER: Mod[] = ['ctrl', 'alt', 'shift', 'super'];
const LINUX_MOD: Record<Mod, string> = { shift: 'Shift', ctrl: 'Ctrl', alt: 'Alt', super: 'Super' };
const MAC_MOD: Record<Mod, string> = { shift: '⇧', ctrl: '⌃', alt: '⌥', super: '⌘' };

const KEYS: Record<string, [linux: string, mac: string]> = {
  slash: ['/', '/'],
  comma: [',', ','],
  period: ['.', '.'],
  minus: ['-', '−'],
  equal: ['=', '='],
  plus: ['+', '+'],
  bracketright: [']', ']'],
  bracketleft: ['[', '['],
  backspace: ['Backspace', '⌫'],
  delete: ['Delete', '⌦'],
  enter: ['Enter', '↵'],
  escape: ['Esc', 'esc'],
  up: ['↑', '↑'],
  down: ['↓', '↓'],
  left: ['←', '←'],
  right: ['→', '→'],
};

function keyName(key: string, p: Platform): string {
  const named = KEYS[key.toLowerCase()];
  if (named) return p === 'mac' ? named[1] : named[0];
  return key.length === 1 ? key.toUpperCase() : key;
}

// "CmdOrCtrl+Shift+N" → "Shift+Ctrl+N" on Linux, "⇧⌘N" on the Mac. The last
// part is the key; it may be a description ("↑ / ↓"), which stays as written.
export function keyLabel(accelerator: string, p: Platform = currentPlatform()): string {
  if (!accelerator) return '';
  const parts = accelerator.split('+');
  // A trailing "+" names the plus key itself ("Ctrl++").
  if (accelerator.endsWith('++')) parts.splice(parts.length - 2, 2, '+');
  const key = parts.pop() ?? '';
  const mods = new Set<Mod>();
  for (const m of parts) {
    const mod = MOD_NAMES[m.trim().toLowerCase()];
    if (mod) mods.add(mod(p));
  }
  const order = p === 'mac' ? MAC_ORDER : LINUX_ORDER;
  const names = order.filter((m) => mods.has(m)).map((m) => (p === 'mac' ? MAC_MOD : LINUX_MOD)[m]);
  const k = keyName(key, p);
  return p === 'mac' ? names.join('') + k : [...names, k].join('+');
}

export function revealLabel(p: Platform = currentPlatform()): string {
  return p === 'mac' ? 'Tampilkan di Finder' : 'Tampilkan di folder';
}
