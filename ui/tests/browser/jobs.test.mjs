// A job started from the interface: its card in the jobs panel with the
// progress of the core's "job" events, the toast at its end, and cancel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { withApp, screenshot, usingRealCore, toastShown, toastsSeen, cancelJobOnSight } from './support/harness.mjs';

const JOB = process.env.TK_UI_TEST_JOB || 'media_regen_thumbs';

// A mono 16-bit WAV of `seconds` of a tone; its pitch makes each file's
// content (and so its media row) distinct.
function wavBytes(seconds, hz, rate = 22050) {
  const n = seconds * rate;
  const buf = Buffer.alloc(44 + n * 2);
  buf.write('RIFF', 0); buf.writeUInt32LE(36 + n * 2, 4); buf.write('WAVEfmt ', 8);
  buf.writeUInt32LE(16, 16); buf.writeUInt16LE(1, 20); buf.writeUInt16LE(1, 22);
  buf.writeUInt32LE(rate, 24); buf.writeUInt32LE(rate * 2, 28); buf.writeUInt16LE(2, 32); buf.writeUInt16LE(16, 34);
  buf.write('data', 36); buf.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i++) buf.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * hz * i) / rate)), 44 + i * 2);
  return buf;
}

// The real core remakes previews of the project's own media, so the job
// gets recordings whose spectrograms take a few seconds in all.
async function giveTheJobWork(server, page, count) {
  const dir = path.join(server.home, 'rekaman');
  fs.mkdirSync(dir, { recursive: true });
  const paths = [];
  for (let i = 0; i < count; i++) {
    const file = path.join(dir, `kicau-${i}.wav`);
    fs.writeFileSync(file, wavBytes(30, 400 + 37 * i));
    paths.push(file);
  }
  // The import's own end, however long a busy machine takes over it.
  await page.evaluate((p) => window.__tkFrame.awaitJob(window.__tkFrame.invoke('media_import', { paths: p })), paths);
  const page1 = await server.ipc('media_list', { categoryId: null, text: '', filter: '', offset: 0, limit: 1 });
  assert.ok(page1.total >= count, `${page1.total} media imported`);
}

test('job progress, end toast and cancel', async (t) => {
  await withApp(t, { dialogPath: (home) => path.join(home, 'Tugas.tanakora') }, async ({ server, page }) => {
    await page.getByRole('button', { name: /Coba proyek contoh/ }).click();
    await page.getByTestId('home').waitFor();
    if (usingRealCore() && JOB === 'media_regen_thumbs') await giveTheJobWork(server, page, 40);

    const run = (doneText) =>
      page.evaluate(([cmd, t]) => {
        window.__tkJobResult = window.__tkFrame.runJob(cmd, {}, t);
      }, [JOB, doneText]);

    // First: let it run to its end. Its end is held back until the card
    // has been read, so a job quicker than a busy test keeps its card.
    await page.evaluate(() => (window.__tkHoldJobEnds = true));
    await run('Thumbnail dibuat ulang');
    // Reports carry the number of items done before each one, so the bar
    // moves from the second report on. The bar is read in the same look as
    // the count.
    const width = await page
      .waitForFunction(() => {
        const c = document.querySelector('[data-testid="job-card"]');
        if (!/(^|\D)[1-9]\d*\/\d+/.test(c?.textContent ?? '')) return null;
        const bar = c.querySelector('.bar-fill');
        return bar ? parseFloat(bar.style.width) : null;
      })
      .then((h) => h.jsonValue());
    assert.ok(width > 0 && width <= 100, `progress bar at ${width}%`);
    await screenshot(page, 'jobs-panel');
    await page.evaluate(() => window.__tkReleaseJobEnds());
    // The job's own promise tells when it has ended, however long this
    // machine takes over forty recordings; its toast is up by then.
    assert.notEqual(await page.evaluate(() => window.__tkJobResult), null);
    await toastShown(page, 'Thumbnail dibuat ulang', { kind: 'ok' });
    await page.getByTestId('jobs-panel').waitFor({ state: 'detached' });

    // Second: cancel it from its card, pressed the moment the card shows.
    await cancelJobOnSight(page);
    const before = (await toastsSeen(page)).length;
    await run('tidak boleh muncul');
    // The user asked for it: a neutral notice, not a failure.
    await toastShown(page, 'Dibatalkan oleh pengguna', { kind: 'info', since: before });
    await page.getByTestId('jobs-panel').waitFor({ state: 'detached' });
    const shown = (await toastsSeen(page)).slice(before);
    assert.deepEqual(shown.filter((s) => s.kind === 'error'), []);
    assert.deepEqual(shown.filter((s) => s.text.includes('tidak boleh muncul')), []);
  });
});
