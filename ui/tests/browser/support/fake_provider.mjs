// A stand-in AI provider on 127.0.0.1. It speaks the OpenAI-compatible
// protocol of a local model server (its own address, ending in /v1) and the
// Anthropic Messages API as the devserver routes it (TK_SERVICES_BASE:
// /api.anthropic.com/v1/...). Each chat request takes the next entry of
// `script`:
//   { text }                      a plain answer
//   { text, calls: [[name, input], ...] }   tool calls
//   { status, body }              an HTTP failure
//   { drop: true }                the connection is closed without an answer;
//                                 the entry stays until the test removes it,
//                                 since a client may send the request again
//   { hold: true }                answered with `release(entry)` later
// `requests` keeps every chat request's path, headers and parsed body.
import http from 'node:http';

export async function startFakeProvider({ models = [{ id: 'qwen2.5-14b-instruct' }, { id: 'nomic-embed-text' }], anthropicModels = [] } = {}) {
  const fake = { script: [], requests: [], modelRequests: [], base: '', localUrl: '', held: null, release: null, heldCount: 0 };
  let seq = 0;
  const waiters = [];

  function openaiAnswer(entry) {
    const calls = (entry.calls ?? []).map(([name, input]) => ({ id: `call_${++seq}`, type: 'function', function: { name, arguments: JSON.stringify(input) } }));
    const message = { role: 'assistant', content: entry.text ?? null };
    if (calls.length) message.tool_calls = calls;
    return { id: `chat-${seq}`, object: 'chat.completion', choices: [{ index: 0, message, finish_reason: calls.length ? 'tool_calls' : entry.finish ?? 'stop' }] };
  }

  function anthropicAnswer(entry) {
    const content = [];
    if (entry.text) content.push({ type: 'text', text: entry.text });
    for (const [name, input] of entry.calls ?? []) content.push({ type: 'tool_use', id: `toolu_${++seq}`, name, input });
    return { id: `msg_${seq}`, type: 'message', role: 'assistant', model: 'claude-uji', content, stop_reason: entry.calls?.length ? 'tool_use' : 'end_turn' };
  }

  const server = http.createServer((req, res) => {
    let raw = '';
    req.on('data', (d) => (raw += d));
    req.on('end', () => {
      const url = new URL(req.url, 'http://x');
      const send = (status, body) => {
        res.writeHead(status, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(body));
      };
      const anthropic = url.pathname.startsWith('/api.anthropic.com/');
      const path = anthropic ? url.pathname.slice('/api.anthropic.com'.length) : url.pathname;
      if (req.method === 'GET' && path === '/v1/models') {
        fake.modelRequests.push({ anthropic, query: Object.fromEntries(url.searchParams), headers: req.headers });
        if (anthropic && req.headers['x-api-key'] !== fake.anthropicKey) return send(401, { type: 'error', error: { type: 'authentication_error', message: 'invalid x-api-key' } });
        return send(200, { data: anthropic ? anthropicModels : models.map((m) => ({ object: 'model', ...m })) });
      }
      const chat = anthropic ? path === '/v1/messages' : path === '/v1/chat/completions';
      if (req.method !== 'POST' || !chat) return send(404, { error: 'not found' });
      let body = null;
      try {
        body = JSON.parse(raw);
      } catch {
        return send(400, { error: 'body is not JSON' });
      }
      fake.requests.push({ anthropic, headers: req.headers, body });
      const answer = (entry) => {
        if (!entry) return send(500, { error: { message: 'naskah uji habis' } });
        if (entry.drop) return req.socket.destroy();
        if (entry.status) return send(entry.status, entry.body ?? null);
        send(200, anthropic ? anthropicAnswer(entry) : openaiAnswer(entry));
      };
      const entry = fake.script[0]?.drop ? fake.script[0] : fake.script.shift();
      if (entry?.hold) {
        fake.heldCount++;
        fake.release = (e) => {
          fake.release = null;
          answer(e);
        };
        for (const w of waiters.splice(0)) w();
        return;
      }
      answer(entry);
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  fake.base = `http://127.0.0.1:${server.address().port}`;
  fake.localUrl = `${fake.base}/v1`;
  // Resolves once a held request has arrived.
  fake.whenHeld = () => (fake.release ? Promise.resolve() : new Promise((r) => waiters.push(r)));
  fake.stop = () => new Promise((r) => server.close(r));
  return fake;
}
