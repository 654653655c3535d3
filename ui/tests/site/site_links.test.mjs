// The link checker itself: it must find what is dead and leave the outside
// world alone, or a green site test would mean nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { checkSite } from '../../../tools/site_check/site_links.mjs';

function site(files) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tk-links-'));
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    fs.writeFileSync(path.join(root, name), text);
  }
  return root;
}

test('link checker: dead files, missing anchors and dead search entries are found; outside links are not fetched', () => {
  const root = site({
    'index.html': `<a href="spesies/a.html#t1">a</a> <a href='spesies/hilang.html'>x</a>
      <a href="glosarium.html#g1-tidak">g</a> <a href="https://contoh.invalid/x">luar</a>
      <a href="mailto:a@b.c">m</a> <img src="data:image/png;base64,AAAA"> <a href="#atas">atas</a>
      <script>var s = "<a href='tidak-dicek.html'>";</script><link rel="stylesheet" href="assets/style.css">`,
    'spesies/a.html': '<h1 id="t1">A</h1><a href="../index.html">home</a><img src="../media/ada%20spasi.jpg"><a href="../../luar.html">luar</a>',
    'glosarium.html': '<dt id="g1-ada">ada</dt>',
    'media/ada spasi.jpg': 'x',
    'assets/style.css': '@font-face{src:url(fonts/x.woff2)} a{background:url("../media/ada spasi.jpg")}',
    'assets/search-data.js': 'window.TK_INDEX = [{"a":"","c":"","f":"","n":"A","s":"a"},{"a":"","c":"","f":"","n":"B","s":"b"}];',
  });
  try {
    const r = checkSite(root);
    const dead = r.dead.map((d) => `${d.from} ${d.link} ${d.why}`).sort();
    assert.deepEqual(dead, [
      'assets/search-data.js ../spesies/b.html berkas tidak ada',
      'assets/style.css fonts/x.woff2 berkas tidak ada',
      'index.html #atas jangkar tidak ada',
      'index.html glosarium.html#g1-tidak jangkar tidak ada',
      'index.html spesies/hilang.html berkas tidak ada',
      'spesies/a.html ../../luar.html keluar dari folder situs',
    ]);
    assert.equal(r.outside, 3);
    assert.equal(r.pages, 3);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

test('link checker: a site without its index is dead at once', () => {
  const root = site({ 'lain.html': '' });
  try {
    assert.deepEqual(checkSite(root).dead.map((d) => d.link), ['index.html']);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
