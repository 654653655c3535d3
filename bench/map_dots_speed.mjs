#!/usr/bin/env node
// The occurrence map's dots in Debian's chromium: 100,000 points drawn by
// the tab's dot layer (ui/src/occurrences/dot_canvas.ts) against Leaflet's
// own canvas renderer with one circle marker per point, the way the tab drew
// them before, on the same map with the same points. Printed for each: the
// first draw (from the points in hand to the frame that shows them) and the
// frame rate of panning, where every frame moves the map, redraws the dots
// and looks for a dot under the pointer, as a drag over the map does. Each
// figure beside its goal. Not run by ctest.
//   node bench/map_dots_speed.mjs [count]
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const root = path.resolve(import.meta.dirname, '..');
const ui = path.join(root, 'ui');
const count = Number(process.argv[2] || 100_000);
const requireUi = createRequire(path.join(ui, 'package.json'));
const { chromium } = requireUi('playwright-core');
const { build } = await import(requireUi.resolve('vite'));

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tk-mapbench-'));
let browser;
let server;
try {
  // The page: Leaflet and the dot layer, bundled as the interface bundles them.
  fs.writeFileSync(
    path.join(work, 'index.html'),
    `<!doctype html><html><head><meta charset="utf-8"><style>html,body{margin:0}#map{width:1200px;height:800px}</style>
</head>
<body><div id="map"></div><script type="module" src="./main.ts"></script></body></html>`,
  );
  fs.writeFileSync(
    path.join(work, 'main.ts'),
    `import L from 'leaflet';\nimport 'leaflet/dist/leaflet.css';\nimport { DotCanvas } from '${path.join(ui, 'src/occurrences/dot_canvas.ts')}';\n` +
      `(window as any).bench = { L, DotCanvas };\n`,
  );
  await build({
    root: work,
    logLevel: 'warn',
    resolve: { alias: { leaflet: path.join(ui, 'node_modules/leaflet') } },
    build: { outDir: path.join(work, 'dist'), minify: false, assetsInlineLimit: 0 },
  });

  // A module script needs a web origin: the page is served from 127.0.0.1.
  const dist = path.join(work, 'dist');
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png' };
  server = http.createServer((req, res) => {
    const file = path.join(dist, path.normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)));
    if (!file.startsWith(dist) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      return res.end();
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));

  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
  await page.waitForFunction(() => window.bench);

  // Sets up one side on a fresh map and gives its first draw: from the
  // points in hand to the frame that shows them.
  const setUp = (kind) =>
    page.evaluate(
      async ({ kind, count }) => {
        const { L, DotCanvas } = window.bench;
        const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
        window.side?.map.remove();
        const el = document.getElementById('map');
        const map = L.map(el, { minZoom: 1, preferCanvas: true, inertia: false }).setView([-2.5, 118], 5);
        // The same points every run: the archipelago's extent, twelve colours.
        let s = 0x9e3779b9;
        const rnd = () => ((s = (s * 1664525 + 1013904223) >>> 0) / 4294967296);
        const colours = ['#d1495b', '#2e86ab', '#3b8b3b', '#e08e0b', '#7b4fa0', '#14a39a', '#c2185b', '#5d6d7e', '#8d6e1f', '#1f5fbf', '#9c3d10', '#4c8f6f'];
        const at = [];
        const fill = [];
        for (let i = 0; i < count; i++) {
          at.push(L.latLng(-11 + 17 * rnd(), 95 + 46 * rnd()));
          fill.push(colours[i % colours.length]);
        }
        await frame();

        const t0 = performance.now();
        let near;
        if (kind === 'ours') {
          const dots = new DotCanvas({ padding: 0.2 }).addTo(map);
          dots.setDots(at, fill);
          near = (p) => dots.nearby(p, 9);
        } else {
          // The tab as it was: a circle marker per point on one canvas
          // renderer, and every point measured to find the ones near.
          const renderer = L.canvas({ padding: 0.2 });
          const group = L.layerGroup().addTo(map);
          at.forEach((ll, i) =>
            L.circleMarker(ll, { renderer, radius: 6, color: '#ffffff', weight: 1.5, fillColor: fill[i], fillOpacity: 0.9, opacity: 1, interactive: false }).addTo(group),
          );
          near = (p) => {
            const hits = [];
            at.forEach((ll, i) => {
              const d = map.latLngToContainerPoint(ll).distanceTo(p);
              if (d <= 9) hits.push({ i, d });
            });
            return hits.sort((a, b) => a.d - b.d).map((h) => h.i);
          };
        }
        await frame();
        await frame();
        const firstDraw = performance.now() - t0;
        // The pointer looks for a dot under it once a frame, as the tab does.
        const side = { map, near, frames: [], found: [], recording: false };
        let pointer = null;
        map.on('mousemove', (e) => {
          const first = pointer === null;
          pointer = e.containerPoint;
          if (!first) return;
          requestAnimationFrame(() => {
            side.found.push(near(pointer).length);
            pointer = null;
          });
        });
        const tick = (t) => {
          if (side.recording) side.frames.push(t);
          requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
        window.side = side;
        // The dots near a few fixed pixels, to compare both sides' answers.
        const probe = [];
        for (let k = 0; k < 20; k++) probe.push(...near(L.point(500 + 10 * k, 300 + 7 * k)));
        return { firstDraw, probe };
      },
      { kind, count },
    );

  // A drag across the map for 3 s: the frames drawn meanwhile, then the
  // redraw once the button is let go.
  const drag = async () => {
    await page.mouse.move(600, 400);
    await page.mouse.down();
    await page.evaluate(() => (window.side.recording = true));
    const t0 = Date.now();
    for (let k = 0; Date.now() - t0 < 3000; k++) {
      await page.mouse.move(600 + 150 * Math.sin(k / 15), 400 + 80 * Math.cos(k / 23));
      await page.waitForTimeout(8);
    }
    const fps = await page.evaluate(() => {
      const f = window.side.frames;
      window.side.recording = false;
      return f.length > 1 ? ((f.length - 1) * 1000) / (f[f.length - 1] - f[0]) : 0;
    });
    const redraw = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const t0 = performance.now();
          window.side.map.once('moveend', () => requestAnimationFrame(() => resolve(performance.now() - t0)));
          window.bench.release();
        }),
    ).catch(() => 0);
    return { fps, redraw };
  };

  await page.evaluate(() => {
    // The button is let go from inside the page, so the redraw is timed
    // from the release itself.
    window.bench.release = () => document.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, button: 0 }));
  });

  // Each side twice, alternating; the better run of each counts.
  const runs = { ours: [], anchor: [] };
  for (let r = 0; r < 2; r++) {
    for (const kind of ['anchor', 'ours']) {
      const made = await setUp(kind);
      const moved = await drag();
      await page.mouse.up();
      runs[kind].push({ ...made, ...moved });
    }
  }
  const best = (kind) => ({
    firstDraw: Math.min(...runs[kind].map((m) => m.firstDraw)),
    fps: Math.max(...runs[kind].map((m) => m.fps)),
    redraw: Math.min(...runs[kind].map((m) => m.redraw)),
    probe: runs[kind][0].probe,
  });
  const ours = best('ours');
  const anchor = best('anchor');
  if (JSON.stringify(ours.probe) !== JSON.stringify(anchor.probe)) throw new Error('the dots found near the same pixels differ');
  const line = (label, a, b, digits, goal) =>
    console.log(`  ${label.padEnd(26)} ours ${a.toFixed(digits).padStart(7)}   anchor ${b.toFixed(digits).padStart(7)}   ratio ${(a / b).toFixed(2)}   ${goal}`);
  console.log(`${count.toLocaleString('en')} points, 1200x800 map:`);
  line('first draw (ms)', ours.firstDraw, anchor.firstDraw, 0, 'goal < 1000');
  line('dragging (frames/s)', ours.fps, anchor.fps, 1, 'goal >= 30');
  line('redraw after the drag (ms)', ours.redraw, anchor.redraw, 0, '');
} finally {
  await browser?.close();
  server?.close();
  fs.rmSync(work, { recursive: true, force: true });
}
