// The interface's only door to the core. In the desktop window the shell
// injects `window.__tanakora` before any page script (it also adds the
// invoke key, which page code never sees); in a plain browser the same calls
// go to tk-devserver on this origin. Both paths reject with the failure text
// as a plain string, so every screen handles one kind of failure.

import type { AnswerOf, CommandName, InvokeArgs } from './commands';

type Unlisten = () => void;

interface Bridge {
  invoke(command: string, args: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten;
}

declare global {
  interface Window {
    __tanakora?: Bridge;
  }
}

function bridge(): Bridge | undefined {
  return typeof window !== 'undefined' ? window.__tanakora : undefined;
}

// A save handed over while the page is being left (a reload, a closed tab)
// must outlive the page: such a request is sent as one the browser keeps
// going after the page is gone. The browser allows that for small bodies only.
const KEEPALIVE_MAX_BYTES = 60_000;
let leaving = false;
if (typeof window !== 'undefined' && typeof window.addEventListener === 'function') {
  // Registered before any component's own, so it runs first.
  window.addEventListener('pagehide', () => (leaving = true));
  window.addEventListener('pageshow', () => (leaving = false));
}

async function invokeHttp(command: string, args: object): Promise<unknown> {
  let res: Response;
  const sent = JSON.stringify(args);
  try {
    res = await fetch(`/ipc/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: sent,
      keepalive: leaving && new TextEncoder().encode(sent).length <= KEEPALIVE_MAX_BYTES,
    });
  } catch (e) {
    throw `Tidak dapat menghubungi inti Tanakora: ${e instanceof Error ? e.message : String(e)}`;
  }
  const text = await res.text();
  let body: unknown = null;
  try {
    body = text === '' ? null : JSON.parse(text);
  } catch {
    throw res.ok ? `Jawaban tidak valid untuk ${command}` : text;
  }
  if (!res.ok) {
    const msg = body && typeof body === 'object' && 'error' in body ? (body as { error: unknown }).error : text;
    throw typeof msg === 'string' ? msg : JSON.stringify(msg);
  }
  return body;
}

export function invoke<C extends CommandName>(command: C, ...args: InvokeArgs<C>): Promise<AnswerOf<C>> {
  return invokeAny<AnswerOf<C>>(command, args[0] ?? {});
}

// Any command by name, unchecked: for automation and the developer console,
// which may call commands the interface itself never sends.
export async function invokeAny<T = unknown>(command: string, args: object = {}): Promise<T> {
  const b = bridge();
  if (b) {
    try {
      return (await b.invoke(command, args)) as T;
    } catch (e) {
      throw typeof e === 'string' ? e : e instanceof Error ? e.message : JSON.stringify(e);
    }
  }
  return (await invokeHttp(command, args)) as T;
}

// One event stream serves every listener of the page.
let source: EventSource | null = null;
const httpHandlers = new Map<string, Set<(payload: unknown) => void>>();

function ensureSource(): EventSource {
  if (!source) source = new EventSource('/events');
  return source;
}

export function listen<T = unknown>(event: string, handler: (payload: T) => void): Unlisten {
  const b = bridge();
  if (b) return b.listen(event, handler as (p: unknown) => void);

  const es = ensureSource();
  let set = httpHandlers.get(event);
  if (!set) {
    const handlers = new Set<(payload: unknown) => void>();
    httpHandlers.set(event, handlers);
    es.addEventListener(event, (ev) => {
      let payload: unknown;
      try {
        payload = JSON.parse((ev as MessageEvent).data);
      } catch {
        return;
      }
      for (const h of [...handlers]) h(payload);
    });
    set = handlers;
  }
  const h = handler as (p: unknown) => void;
  set.add(h);
  return () => {
    set!.delete(h);
  };
}

// Resolves once the event stream is connected, so that a caller that starts
// work right after start-up does not miss its first events: the server sends
// a job's events only to streams already open, and a job whose end was missed
// is waited for forever. A busy machine may take long to connect; only a
// stream that fails gives up the wait (its events are lost either way). The
// bridge delivers events from the start.
export function eventsReady(): Promise<void> {
  if (bridge()) return Promise.resolve();
  const es = ensureSource();
  if (es.readyState === EventSource.OPEN) return Promise.resolve();
  return new Promise((resolve) => {
    const done = () => {
      es.removeEventListener('open', done);
      es.removeEventListener('error', done);
      resolve();
    };
    es.addEventListener('open', done);
    es.addEventListener('error', done);
  });
}
