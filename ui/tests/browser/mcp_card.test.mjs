// The settings card "Server MCP": a note until a project is open, then the
// two texts to paste, which follow the read-only switch and can be copied.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { withApp, screenshot, toastShown } from './support/harness.mjs';

test('settings: the MCP card shows the commands that connect a client', async (t) => {
  await withApp(t, { dialogPath: (home) => path.join(home, 'Mcp.tanakora') }, async ({ server, page }) => {
    await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
    await page.getByTestId('home').waitFor();
    await page.locator('[data-view="settings"]').click();
    const card = page.getByTestId('mcp-card');
    await card.getByRole('heading', { name: 'Server MCP' }).waitFor();
    const info = await server.ipc('mcp_info');
    // The program a user would start, not the test front end serving this page.
    assert.match(info.exe, /(^|\/)tanakora$/);
    assert.equal(info.project, server.dialogPath);

    const q = (s) => `'${s.replaceAll("'", `'\\''`)}'`;
    const command = card.getByTestId('mcp-command');
    await command.waitFor();
    assert.equal(await command.inputValue(), `claude mcp add tanakora -- ${q(info.exe)} 'mcp' ${q(info.project)}`);
    let config = JSON.parse(await card.getByTestId('mcp-config').inputValue());
    assert.deepEqual(config, { mcpServers: { tanakora: { command: info.exe, args: ['mcp', info.project] } } });

    await card.locator('input[name="mcpReadOnly"]').check();
    assert.equal(await command.inputValue(), `claude mcp add tanakora -- ${q(info.exe)} 'mcp' ${q(info.project)} '--baca-saja'`);
    config = JSON.parse(await card.getByTestId('mcp-config').inputValue());
    assert.deepEqual(config.mcpServers.tanakora.args, ['mcp', info.project, '--baca-saja']);
    await screenshot(page, 'settings-mcp');

    await card.getByRole('button', { name: 'Salin' }).first().click();
    await toastShown(page, 'Disalin');
  });
});
