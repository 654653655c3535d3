// Local storage for the interface's own small memories. Every key begins
// with "tk."; a storage that is unavailable (private mode, a full quota, a
// web view that refuses it) reads as empty and swallows writes, so nothing
// the user does depends on it.

export interface KeyStore {
  readonly length: number;
  key(index: number): string | null;
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

function store(): KeyStore | null {
  try {
    return typeof localStorage !== 'undefined' ? localStorage : null;
  } catch {
    return null;
  }
}

export function lsGet(key: string, s: KeyStore | null = store()): string | null {
  try {
    return s ? s.getItem(key) : null;
  } catch {
    return null;
  }
}

export function lsSet(key: string, value: string, s: KeyStore | null = store()): void {
  try {
    s?.setItem(key, value);
  } catch {
    /* a full or refused storage only loses a convenience */
  }
}

export function lsRemove(key: string, s: KeyStore | null = store()): void {
  try {
    s?.removeItem(key);
  } catch {
    /* see lsSet */
  }
}

const OLD_PREFIX = 'kelvora.';
const NEW_PREFIX = 'tk.';

// Keys written under the product's former name move to "tk." once. A value
// already under the new key wins; the old key goes either way. Any storage
// failure ends the move quietly: the next start tries again.
export function migrateStorage(s: KeyStore | null = store()): void {
  if (!s) return;
  try {
    const old: string[] = [];
    for (let i = 0; i < s.length; i++) {
      const k = s.key(i);
      if (k !== null && k.startsWith(OLD_PREFIX)) old.push(k);
    }
    for (const k of old) {
      const target = NEW_PREFIX + k.slice(OLD_PREFIX.length);
      if (s.getItem(target) === null) {
        const v = s.getItem(k);
        if (v !== null) s.setItem(target, v);
      }
      s.removeItem(k);
    }
  } catch {
    /* see above */
  }
}
