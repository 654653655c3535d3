// A stand-in of the GBIF species API on 127.0.0.1 for the devserver's
// routed requests (TK_SERVICES_BASE): the match by name and the IUCN Red
// List category by key. Anything else is answered 404. `failing` makes
// every answer a server error; `requests` keeps what was asked.
import http from 'node:http';

export async function startFakeGbif({ categories = {} } = {}) {
  const fake = { requests: [], failing: false, base: '' };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    fake.requests.push({ path: url.pathname, query: Object.fromEntries(url.searchParams) });
    const send = (status, body) => {
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(body));
    };
    if (fake.failing) return send(503, { error: 'unavailable' });
    if (url.pathname === '/api.gbif.org/v1/species/match') {
      const name = url.searchParams.get('name') ?? '';
      if (!(name in categories)) return send(200, { matchType: 'NONE', confidence: 100 });
      return send(200, { usageKey: 5000 + Object.keys(categories).indexOf(name), matchType: 'EXACT', rank: 'SPECIES', species: name, canonicalName: name });
    }
    const m = /^\/api\.gbif\.org\/v1\/species\/(\d+)\/iucnRedListCategory$/.exec(url.pathname);
    if (m) {
      const name = Object.keys(categories)[Number(m[1]) - 5000];
      return name ? send(200, { category: 'ENDANGERED', code: categories[name] }) : send(404, null);
    }
    send(404, { error: 'not found' });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  fake.base = `http://127.0.0.1:${server.address().port}`;
  fake.stop = () => new Promise((r) => server.close(r));
  return fake;
}
