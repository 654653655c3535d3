// The sample project exported by the real program, for the site tests.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const tanakora = process.env.TK_TANAKORA;

export function run(args) {
  return execFileSync(tanakora, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

// The sample project with a photograph on Rafflesia arnoldii, so pages show
// a gallery and the index a thumbnail. Answers the taxon's id.
export function samplePhoto(project) {
  const folder = path.join(project, 'media', 'foto');
  fs.mkdirSync(folder, { recursive: true });
  execFileSync('ffmpeg', [
    '-loglevel',
    'error',
    '-y',
    '-f',
    'lavfi',
    '-i',
    'testsrc=size=800x600',
    '-frames:v',
    '1',
    path.join(folder, 'raff.jpg'),
  ]);
  const sql = `
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
(tid,) = c.execute("SELECT id FROM taxon WHERE scientific_name = 'Rafflesia arnoldii'").fetchone()
mid = c.execute("INSERT INTO media(file_path, media_type, mime, width, height, caption, creator, license) "
                "VALUES ('foto/raff.jpg', 'image', 'image/jpeg', 800, 600, 'Bunga mekar', 'Budi', 'CC-BY')").lastrowid
c.execute("INSERT INTO media_link(media_id, taxon_id, topic_id, is_primary, sort_order) VALUES (?, ?, NULL, 1, 0)", (mid, tid))
c.commit()
print(tid)
`;
  return execFileSync('python3', ['-c', sql, path.join(project, 'data.sqlite')], { encoding: 'utf8' }).trim();
}

// `prepare` may change the project before it is exported.
export function exportSample(t, template, extra = [], prepare = () => {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tk-site-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  run(['contoh', path.join(dir, 'Contoh')]);
  const project = path.join(dir, 'Contoh.tanakora');
  const taxon = samplePhoto(project);
  prepare(project);
  const site = path.join(dir, extra.includes('--takson') ? 'halaman.html' : 'situs');
  const args = extra.map((a) => (a === '{taxon}' ? taxon : a));
  const out = run(['ekspor', project, 'html', site, '--template', template, ...args]);
  const result = JSON.parse(out.slice(0, out.lastIndexOf('}') + 1));
  return { site, result };
}
