// Compiles Typst sources to PDF for one export, staying alive between
// documents so the per-taxon layout does not pay the start-up (and the
// system font scan) for every file.
//
// Started as `node typst_serve.mjs <work folder>`; the work folder is the
// document root. Requests on stdin: "compile <n>\n" and n bytes of the
// main.typ text. Answers on stdout: "ok <n>\n" and n bytes of PDF, or
// "compile-error <n>\n" / "pdf-error <n>\n" and n bytes of diagnostics.
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(import.meta.url);
const { NodeCompiler } = require('@myriaddreamin/typst-ts-node-compiler');

const root = path.resolve(process.argv[2] ?? '.');
const compiler = NodeCompiler.create({ workspace: root });
const mainPath = path.join(root, 'main.typ');

function render(err) {
  if (!err) return 'kesalahan tidak dikenal';
  let items = [];
  try { items = err.shortDiagnostics ?? []; } catch { items = []; }
  if (!items.length) return String(err.message ?? err);
  return items.map((d) => {
    const sev = typeof d.severity === 'number' ? ({ 1: 'error', 2: 'warning' }[d.severity] ?? 'info') : (d.severity ?? 'error');
    let line = `${sev}: ${d.message ?? ''}`;
    if (d.path) line += ` (${d.path}${d.range ? ' ' + d.range : ''})`;
    for (const h of d.hints ?? []) line += `\nhint: ${h}`;
    return line;
  }).join('\n');
}

function answer(kind, payload) {
  const body = Buffer.isBuffer(payload) ? payload : Buffer.from(payload, 'utf8');
  process.stdout.write(`${kind} ${body.length}\n`);
  process.stdout.write(body);
}

function compile(source) {
  compiler.addSource(mainPath, source);
  let doc;
  try {
    const result = compiler.compile({ mainFilePath: mainPath });
    const diag = result.takeDiagnostics();
    doc = result.result;
    if (!doc || result.hasError()) return answer('compile-error', render(diag));
  } catch (e) {
    return answer('compile-error', String(e?.message ?? e));
  }
  try {
    answer('ok', compiler.pdf(doc));
  } catch (e) {
    answer('pdf-error', String(e?.message ?? e));
  }
  compiler.evictCache(10);
}

let pending = Buffer.alloc(0);
process.stdin.on('data', (chunk) => {
  pending = Buffer.concat([pending, chunk]);
  for (;;) {
    const nl = pending.indexOf(10);
    if (nl < 0) return;
    const m = /^compile (\d+)$/.exec(pending.subarray(0, nl).toString('utf8'));
    if (!m) {
      answer('compile-error', 'permintaan tidak dikenal');
      process.exit(2);
    }
    const n = Number(m[1]);
    if (pending.length < nl + 1 + n) return;
    const source = pending.subarray(nl + 1, nl + 1 + n).toString('utf8');
    pending = pending.subarray(nl + 1 + n);
    compile(source);
  }
});
process.stdin.on('end', () => process.exit(0));
