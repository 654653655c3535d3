import { describe, expect, it } from 'vitest';
import { lsGet, lsSet, migrateStorage, type KeyStore } from '../../src/lib/storage';

class MemStore implements KeyStore {
  map = new Map<string, string>();
  constructor(init: Record<string, string> = {}) {
    for (const [k, v] of Object.entries(init)) this.map.set(k, v);
  }
  get length() {
    return this.map.size;
  }
  key(i: number) {
    return [...this.map.keys()][i] ?? null;
  }
  getItem(k: string) {
    return this.map.has(k) ? this.map.get(k)! : null;
  }
  setItem(k: string, v: string) {
    this.map.set(k, v);
  }
  removeItem(k: string) {
    this.map.delete(k);
  }
}

describe('storage migration from the former name', () => {
  it('moves old keys, lets an existing new value win, and keeps unrelated keys', () => {
    const s = new MemStore({
      'kelvora.ws.left': '310',
      'kelvora.ws.right': 'lama',
      'tk.ws.right': 'baru',
      'kelvora.export': '{"format":"pdf"}',
      'other.key': 'x',
    });
    migrateStorage(s);
    expect(Object.fromEntries(s.map)).toEqual({
      'tk.ws.left': '310',
      'tk.ws.right': 'baru',
      'tk.export': '{"format":"pdf"}',
      'other.key': 'x',
    });
    // A second start finds nothing to do.
    migrateStorage(s);
    expect(s.map.size).toBe(4);
  });

  it('ends quietly when the storage fails', () => {
    const broken: KeyStore = {
      get length(): number {
        throw new Error('SecurityError');
      },
      key: () => null,
      getItem: () => {
        throw new Error('SecurityError');
      },
      setItem: () => {
        throw new Error('QuotaExceeded');
      },
      removeItem: () => {},
    };
    expect(() => migrateStorage(broken)).not.toThrow();
    expect(lsGet('tk.update.last', broken)).toBeNull();
    expect(() => lsSet('tk.update.last', '1', broken)).not.toThrow();
    expect(lsGet('tk.update.last', null)).toBeNull();
  });
});
