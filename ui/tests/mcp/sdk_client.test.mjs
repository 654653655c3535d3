// A real MCP client library drives `tanakora mcp` the way Claude Desktop or
// Claude Code would: start it over pipes, initialise, list the tools, call
// one that succeeds and one that fails, and close.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const exe = process.env.TK_TANAKORA;

test('an MCP client library talks to the server', { skip: !exe && 'TK_TANAKORA is not set' }, async () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tk-mcp-'));
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), DISPLAY: '' };
  try {
    execFileSync(exe, ['contoh', path.join(home, 'Flora')], { env });
    const project = path.join(home, 'Flora.tanakora');

    for (const [args, count] of [[['mcp', project], 20], [['mcp', project, '--baca-saja'], 9]]) {
      const transport = new StdioClientTransport({ command: exe, args, env, stderr: 'pipe' });
      const client = new Client({ name: 'uji', version: '1.0.0' });
      await client.connect(transport);
      assert.equal(client.getServerVersion()?.name, 'tanakora');
      assert.match(client.getInstructions() ?? '', /^Akses ke proyek Tanakora "Contoh: Flora & Fauna Indonesia"/);

      const { tools } = await client.listTools();
      assert.equal(tools.length, count);
      assert.ok(tools.every((t) => t.title && t.inputSchema?.type === 'object'));

      const ok = await client.callTool({ name: 'info_proyek', arguments: {} });
      assert.equal(ok.isError, false);
      assert.ok(JSON.parse(ok.content[0].text));

      const bad = await client.callTool({ name: 'baca_entitas', arguments: { id: 999999 } });
      assert.equal(bad.isError, true);
      assert.match(bad.content[0].text, /^Galat: /);
      await client.close();
    }
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
});
