import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// A stand-in for the browser's EventSource that the test opens or fails.
class FakeSource {
  static CONNECTING = 0;
  static OPEN = 1;
  static CLOSED = 2;
  static last: FakeSource | null = null;
  readyState = FakeSource.CONNECTING;
  private handlers = new Map<string, Set<() => void>>();
  constructor(public url: string) {
    FakeSource.last = this;
  }
  addEventListener(type: string, h: () => void) {
    if (!this.handlers.has(type)) this.handlers.set(type, new Set());
    this.handlers.get(type)!.add(h);
  }
  removeEventListener(type: string, h: () => void) {
    this.handlers.get(type)?.delete(h);
  }
  fire(type: 'open' | 'error') {
    this.readyState = type === 'open' ? FakeSource.OPEN : FakeSource.CONNECTING;
    for (const h of [...(this.handlers.get(type) ?? [])]) h();
  }
}

async function freshIpc() {
  vi.resetModules();
  return import('../../src/lib/ipc');
}

describe('eventsReady', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.stubGlobal('window', {});
    vi.stubGlobal('EventSource', FakeSource);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const state = (p: Promise<void>) => {
    let settled = false;
    void p.then(() => (settled = true));
    return () => settled;
  };

  it('waits for a slow stream to open, however long it takes', async () => {
    const { eventsReady } = await freshIpc();
    const ready = state(eventsReady());
    await vi.advanceTimersByTimeAsync(60_000);
    expect(ready()).toBe(false);
    FakeSource.last!.fire('open');
    await vi.advanceTimersByTimeAsync(0);
    expect(ready()).toBe(true);
    expect(FakeSource.last!.url).toBe('/events');
  });

  it('gives up the wait when the stream fails, and answers at once when it is open', async () => {
    const { eventsReady } = await freshIpc();
    const failed = state(eventsReady());
    FakeSource.last!.fire('error');
    await vi.advanceTimersByTimeAsync(0);
    expect(failed()).toBe(true);
    FakeSource.last!.fire('open');
    const again = state(eventsReady());
    await vi.advanceTimersByTimeAsync(0);
    expect(again()).toBe(true);
  });
});
