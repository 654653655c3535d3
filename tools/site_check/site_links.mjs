#!/usr/bin/env node
// Walks an exported species-page site from its index.html and checks every
// local link, picture, script and stylesheet it reaches: the file must
// exist, and a link to "#anchor" of a page must find that id there. The
// search results, which the site script builds from its data, are checked
// against the species folder too. Links that leave the site (http:, mailto:,
// data: ...) are counted, never fetched.
//
//   node tools/site_check/site_links.mjs <site folder>
//
// exits 0 when no local link is dead, 1 otherwise, listing the dead ones.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const OUTSIDE = /^[a-z][a-z0-9+.-]*:/i;
const ATTR = /\s(href|src|poster)\s*=\s*("([^"]*)"|'([^']*)')/gi;
const ID = /\s(?:id|name)\s*=\s*("([^"]*)"|'([^']*)')/gi;
const CSS_URL = /url\(\s*(['"]?)([^'")]+)\1\s*\)/g;

function decodeEntities(text) {
  return text
    .replace(/&quot;/g, '"')
    .replace(/&#39;|&#x27;/g, "'")
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&amp;/g, '&');
}

// Script and style bodies hold no links of the page (the search box's links
// are checked from the data instead).
function markupOnly(html) {
  return html.replace(/<script\b[^>]*>[\s\S]*?<\/script>/gi, (m) => m.slice(0, m.indexOf('>') + 1))
    .replace(/<style\b[^>]*>[\s\S]*?<\/style>/gi, '');
}

function idsOf(html) {
  const ids = new Set();
  for (const m of markupOnly(html).matchAll(ID)) ids.add(decodeEntities(m[2] ?? m[3]));
  return ids;
}

export function checkSite(root) {
  const report = { pages: 0, files: 0, links: 0, outside: 0, dead: [] };
  const start = path.join(root, 'index.html');
  if (!fs.existsSync(start)) {
    report.dead.push({ from: '(situs)', link: 'index.html' });
    return report;
  }
  const ids = new Map();
  const idsFor = (file) => {
    if (!ids.has(file)) ids.set(file, idsOf(fs.readFileSync(file, 'utf8')));
    return ids.get(file);
  };
  const seenFiles = new Set();
  const queue = [start];
  const queued = new Set(queue);
  const check = (from, link, base) => {
    report.links += 1;
    if (link === '' || OUTSIDE.test(link)) {
      if (link !== '') report.outside += 1;
      return;
    }
    const hash = link.indexOf('#');
    const fragment = hash >= 0 ? decodeURIComponent(link.slice(hash + 1)) : '';
    const rel = (hash >= 0 ? link.slice(0, hash) : link).split('?')[0];
    const target = rel === '' ? from : path.resolve(base, decodeURIComponent(rel));
    const shown = path.relative(root, from);
    if (!target.startsWith(path.resolve(root) + path.sep) && target !== path.resolve(root)) {
      report.dead.push({ from: shown, link, why: 'keluar dari folder situs' });
      return;
    }
    if (!fs.existsSync(target) || !fs.statSync(target).isFile()) {
      report.dead.push({ from: shown, link, why: 'berkas tidak ada' });
      return;
    }
    seenFiles.add(target);
    if (target.endsWith('.html')) {
      if (fragment && !idsFor(target).has(fragment)) report.dead.push({ from: shown, link, why: 'jangkar tidak ada' });
      if (!queued.has(target)) {
        queued.add(target);
        queue.push(target);
      }
    } else if (target.endsWith('.css') && !queued.has(target)) {
      queued.add(target);
      const css = fs.readFileSync(target, 'utf8');
      for (const m of css.matchAll(CSS_URL)) check(target, m[2], path.dirname(target));
    }
  };
  while (queue.length) {
    const page = queue.shift();
    report.pages += 1;
    const html = fs.readFileSync(page, 'utf8');
    for (const m of markupOnly(html).matchAll(ATTR)) check(page, decodeEntities(m[3] ?? m[4]), path.dirname(page));
  }
  // The search box links every entry of the data to its sheet.
  const data = path.join(root, 'assets', 'search-data.js');
  if (fs.existsSync(data)) {
    const text = fs.readFileSync(data, 'utf8');
    const json = text.slice(text.indexOf('=') + 1).trim().replace(/;$/, '');
    for (const entry of JSON.parse(json)) check(data, `../spesies/${entry.s}.html`, path.dirname(data));
  }
  report.files = seenFiles.size;
  return report;
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const root = process.argv[2];
  if (!root) {
    process.stderr.write('pakai: site_links.mjs <folder situs>\n');
    process.exit(2);
  }
  const r = checkSite(path.resolve(root));
  process.stdout.write(`${r.pages} halaman, ${r.files} berkas, ${r.links} tautan, ${r.outside} ke luar (tidak diambil)\n`);
  for (const d of r.dead) process.stdout.write(`MATI ${d.from}: ${d.link} (${d.why})\n`);
  process.exit(r.dead.length ? 1 : 0);
}
