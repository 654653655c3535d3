import { describe, expect, it } from 'vitest';
import { claudeCodeCommand, claudeDesktopConfig, shellQuote } from '../../src/lib/mcp_connect';

describe('MCP connection texts', () => {
  it('quotes so that the shell expands nothing', () => {
    const cases: [string, string][] = [
      ['/opt/Tanakora/tanakora', "'/opt/Tanakora/tanakora'"],
      ['/home/ani/Flora "Bogor".tanakora', `'/home/ani/Flora "Bogor".tanakora'`],
      ['/home/ani/$HOME `id` \\n', "'/home/ani/$HOME `id` \\n'"],
      ["/home/ani/Kebun Raya's.tanakora", "'/home/ani/Kebun Raya'\\''s.tanakora'"],
      ['', "''"],
    ];
    for (const [text, want] of cases) expect(shellQuote(text)).toBe(want);
  });

  it('builds both texts from the same arguments', () => {
    const info = { exe: '/usr/bin/tanakora', project: "/data/Flora's.tanakora" };
    expect(claudeCodeCommand(info, false)).toBe("claude mcp add tanakora -- '/usr/bin/tanakora' 'mcp' '/data/Flora'\\''s.tanakora'");
    expect(claudeCodeCommand(info, true)).toBe(
      "claude mcp add tanakora -- '/usr/bin/tanakora' 'mcp' '/data/Flora'\\''s.tanakora' '--baca-saja'",
    );
    const config = claudeDesktopConfig(info, true);
    expect(JSON.parse(config)).toEqual({
      mcpServers: { tanakora: { command: '/usr/bin/tanakora', args: ['mcp', "/data/Flora's.tanakora", '--baca-saja'] } },
    });
    expect(config.split('\n')[1]).toBe('  "mcpServers": {');
  });
});
