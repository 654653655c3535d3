// The texts the settings card "Server MCP" offers to paste into an MCP
// client: a shell command for Claude Code and a configuration block for
// Claude Desktop, both starting this executable on the open project.

export interface McpInfo {
  exe: string;
  project: string;
}

export function mcpArgs(project: string, readOnly: boolean): string[] {
  return readOnly ? ['mcp', project, '--baca-saja'] : ['mcp', project];
}

// POSIX single quotes: inside them the shell expands nothing, so a folder
// named with $, `, \ or " reaches the program exactly as it is. A single
// quote itself ends the quoting, is escaped, and the quoting starts again.
export function shellQuote(text: string): string {
  return `'${text.replaceAll("'", `'\\''`)}'`;
}

export function claudeCodeCommand(info: McpInfo, readOnly: boolean): string {
  return ['claude mcp add tanakora --', shellQuote(info.exe), ...mcpArgs(info.project, readOnly).map(shellQuote)].join(' ');
}

export function claudeDesktopConfig(info: McpInfo, readOnly: boolean): string {
  return JSON.stringify({ mcpServers: { tanakora: { command: info.exe, args: mcpArgs(info.project, readOnly) } } }, null, 2);
}

// The web view's clipboard interface needs a secure page and permission;
// the older copy command works from a click in every engine we run in.
export async function copyText(text: string): Promise<void> {
  if (navigator.clipboard?.writeText) {
    try {
      await navigator.clipboard.writeText(text);
      return;
    } catch {
      // fall through to the copy command
    }
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.appendChild(area);
  area.select();
  const ok = document.execCommand('copy');
  area.remove();
  if (!ok) throw 'Gagal menyalin ke papan klip';
}
