import { describe, expect, it } from 'vitest';
import { ICON_NAMES, iconInner, type AnyIcon } from '../../src/lib/icons';

// Every component and module of the interface, for the icon names it writes out.
const SOURCES = import.meta.glob('/src/**/*.{svelte,ts}', { query: '?raw', import: 'default', eager: true }) as Record<string, string>;

describe('icons', () => {
  it.each(ICON_NAMES)('%s draws something', (name) => {
    expect(iconInner(name)).toMatch(/^<(path|circle|rect|line|polyline|polygon|ellipse) /);
  });

  it('knows every icon name the screens write out', () => {
    const used = new Set<string>();
    for (const text of Object.values(SOURCES)) {
      for (const m of text.matchAll(/<Icon\s+name="([a-z0-9-]+)"/g)) used.add(m[1]);
      // A choice between names: the quoted results of the expression.
      for (const m of text.matchAll(/<Icon\s+name=\{([^}]*)\}/g))
        for (const q of m[1].matchAll(/(?:^|[?:])\s*'([a-z0-9-]+)'/g)) used.add(q[1]);
    }
    expect(used.size).toBeGreaterThan(20);
    const unknown = [...used].filter((n) => !(ICON_NAMES as string[]).includes(n as AnyIcon));
    expect(unknown).toEqual([]);
  });
});
