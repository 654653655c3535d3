// The built interface a test process serves, copied once out of ui/dist.
//
// Every build folder of a checkout writes the same ui/dist, and Vite empties
// it before it fills it again, holding ui/.tk-npm.lock alone while it does
// (ui/CMakeLists.txt). A test serving ui/dist itself could meet another
// build's Vite halfway: a page without its scripts, or an old page asking for
// chunks the new build no longer has. So the copy is taken under the same
// lock held shared, and the process serves the copy for all its tests.
//
// Holding the shared lock for the whole run instead would also keep the run
// on one interface, but every other build of the checkout would wait for the
// run's end before its Vite or npm install could start: a flock writer gets
// in only at a moment no reader holds the lock, and shards running side by
// side leave no such moment. The copy holds it for a moment (the interface
// is a megabyte or two).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const copies = new Map();

// Answers the folder of this process's copy of `dist` (made on the first
// call, removed when the process ends). The lock is the one beside `dist`'s
// folder, as the build keeps it.
export function distCopy(dist) {
  const source = path.resolve(dist);
  const known = copies.get(source);
  if (known) return known;
  const target = fs.mkdtempSync(path.join(os.tmpdir(), 'tk-ui-dist-'));
  const lock = path.join(path.dirname(source), '.tk-npm.lock');
  // cp -a SOURCE/. TARGET copies the folder's contents into the fresh folder.
  const run = spawnSync('flock', ['--shared', lock, 'cp', '-a', `${source}/.`, target], { encoding: 'utf8' });
  if (run.error || run.status !== 0) {
    fs.rmSync(target, { recursive: true, force: true });
    throw new Error(`ui/dist could not be copied from ${source}: ${run.error?.message ?? run.stderr}`);
  }
  if (copies.size === 0) {
    process.once('exit', () => {
      for (const dir of copies.values()) fs.rmSync(dir, { recursive: true, force: true });
    });
  }
  copies.set(source, target);
  return target;
}
