// Compiles Typst sources to PDF for one export, staying alive between
// documents so the per-taxon layout does not pay the start-up (and the
// system font scan) for every file.
//
// Started as `node typst_serve.mjs <work folder>`; the work folder is the
// document root. Requests on stdin: "compile <n>\n" and n bytes of the
// main.typ text. Answers on stdout: "ok <n>\n" and n bytes of PDF,
// "compile-error <n>\n" and n bytes of JSON {"diagnostics": [{severity,
// message, hints, line}]} (line from 0 in main.typ, null when unknown), or
// "pdf-error <n>\n" and n bytes of text. The caller names the place of a
// failure itself; the work file's path means nothing to a user.
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(import.meta.url);
const { NodeCompiler } = require('@myriaddreamin/typst-ts-node-compiler');

const root = path.resolve(process.argv[2] ?? '.');
const compiler = NodeCompiler.create({ workspace: root });
const mainPath = path.join(root, 'main.typ');

function severityName(s) {
  if (typeof s === 'number') return ({ 1: 'error', 2: 'warning' }[s] ?? 'info');
  return String(s ?? 'error');
}

function diagnostics(err) {
  let items = [];
  // The full diagnostics carry their places; the short ones do not.
  try { items = compiler.fetchDiagnostics(err) ?? []; } catch { items = []; }
  if (!items.length) {
    try { items = err?.shortDiagnostics ?? []; } catch { items = []; }
  }
  if (!items.length) return [{ severity: 'error', message: String(err?.message ?? err ?? 'kesalahan tidak dikenal'), hints: [], line: null }];
  return items.map((d) => ({
    severity: severityName(d.severity),
    message: String(d.message ?? ''),
    hints: (d.hints ?? []).map(String),
    line: d.range && d.path === mainPath && Number.isInteger(d.range.start?.line) ? d.range.start.line : null,
  }));
}

function compileError(list) {
  answer('compile-error', JSON.stringify({ diagnostics: list }));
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
    if (!doc || result.hasError()) return compileError(diagnostics(diag));
  } catch (e) {
    return compileError([{ severity: 'error', message: String(e?.message ?? e), hints: [], line: null }]);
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
      compileError([{ severity: 'error', message: 'permintaan tidak dikenal', hints: [], line: null }]);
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
