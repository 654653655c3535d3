// A job started from the interface: its card in the jobs panel with the
// progress of the core's "job" events, the toast at its end, and cancel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { withApp, screenshot } from './support/harness.mjs';

const JOB = process.env.TK_UI_TEST_JOB || 'media_regen_thumbs';

test('job progress, end toast and cancel', async (t) => {
  await withApp(t, { dialogPath: (home) => path.join(home, 'Tugas.tanakora'), needs: ['project_create', JOB] }, async ({ page }) => {
    await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
    await page.getByTestId('home').waitFor();

    const run = (doneText) =>
      page.evaluate(([cmd, t]) => {
        window.__tkJobResult = window.__tkFrame.runJob(cmd, {}, t);
      }, [JOB, doneText]);

    // First: let it run to its end.
    await run('Thumbnail dibuat ulang');
    const card = page.getByTestId('job-card').first();
    await card.waitFor();
    await page.waitForFunction(() => /\d+\/\d+/.test(document.querySelector('[data-testid="job-card"]')?.textContent ?? ''));
    const width = await card.locator('.bar-fill').evaluate((el) => parseFloat(el.style.width));
    assert.ok(width > 0 && width <= 100, `progress bar at ${width}%`);
    await screenshot(page, 'jobs-panel');
    await page.locator('[data-testid="toast"][data-kind="ok"]').getByText('Thumbnail dibuat ulang').waitFor({ timeout: 20000 });
    await page.getByTestId('jobs-panel').waitFor({ state: 'detached' });
    assert.notEqual(await page.evaluate(() => window.__tkJobResult), null);

    // Second: cancel it from its card.
    await run('tidak boleh muncul');
    await page.getByTestId('job-card').first().waitFor();
    await page.getByTestId('job-card').first().getByRole('button', { name: 'Batalkan' }).click();
    await page.locator('[data-testid="toast"][data-kind="error"]').getByText('Dibatalkan oleh pengguna').waitFor();
    await page.getByTestId('jobs-panel').waitFor({ state: 'detached' });
    assert.equal(await page.getByText('tidak boleh muncul').count(), 0);
  });
});
