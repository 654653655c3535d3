import { describe, expect, it } from 'vitest';
import { keyLabel, revealLabel } from '../../src/lib/platform';
import { shortcutSections } from '../../src/lib/shortcuts';
import { PALETTE_COMMANDS } from '../../src/lib/palette';

// The Linux column is what GTK's menu labels read for the same accelerators.
const CASES: [accelerator: string, linux: string, mac: string][] = [
  ['CmdOrCtrl+K', 'Ctrl+K', '⌘K'],
  ['CmdOrCtrl+Shift+N', 'Shift+Ctrl+N', '⇧⌘N'],
  ['Shift+CmdOrCtrl+N', 'Shift+Ctrl+N', '⇧⌘N'],
  ['Cmd+Ctrl+1', 'Ctrl+Super+1', '⌃⌘1'],
  ['CmdOrCtrl+,', 'Ctrl+,', '⌘,'],
  ['CmdOrCtrl+Slash', 'Ctrl+/', '⌘/'],
  ['CmdOrCtrl+Shift+BracketRight', 'Shift+Ctrl+]', '⇧⌘]'],
  ['Alt+CmdOrCtrl+3', 'Ctrl+Alt+3', '⌥⌘3'],
  ['Ctrl++', 'Ctrl++', '⌃+'],
  ['Shift+F6', 'Shift+F6', '⇧F6'],
  ['Escape', 'Esc', 'esc'],
  ['CmdOrCtrl+↑ / ↓', 'Ctrl+↑ / ↓', '⌘↑ / ↓'],
  ['', '', ''],
];

describe('key labels', () => {
  it('writes each accelerator the way the desktop writes it', () => {
    for (const [acc, linux, mac] of CASES) {
      expect(keyLabel(acc, 'linux'), acc).toBe(linux);
      expect(keyLabel(acc, 'mac'), acc).toBe(mac);
    }
  });

  it('leaves no Mac symbol in any Linux hint', () => {
    const hints = [
      ...shortcutSections('linux').flatMap((s) => s.entries.flatMap((e) => [e.keys, e.label])),
      ...PALETTE_COMMANDS.map((c) => keyLabel(c.hint, 'linux')),
    ];
    for (const h of hints) expect(h, h).not.toMatch(/[⌘⇧⌃⌥⌫]/);
  });

  it('names the file manager of the desktop', () => {
    expect(revealLabel('linux')).toBe('Tampilkan di folder');
    expect(revealLabel('mac')).toBe('Tampilkan di Finder');
  });
});
