import { mount } from 'svelte';
import App from './App.svelte';
import { migrateStorage } from './lib/storage';
import { flushEdits, type FlushOutcome } from './lib/pending_edits';
import './styles.css';

// Keys from the product's former name move before anything reads them.
migrateStorage();

// The desktop window asks this before it closes and waits for the answer,
// saying how many keys it handed to the page: the view passes them on one at
// a time, so the last ones typed may still be on their way.
const KEYS_WAIT_MS = 2000;
let keysSeen = 0;
window.addEventListener('keydown', () => (keysSeen += 1), true);
async function keysArrived(keys: number): Promise<void> {
  const until = Date.now() + KEYS_WAIT_MS;
  while (keysSeen < keys && Date.now() < until) await new Promise((r) => setTimeout(r, 10));
}
(window as unknown as { __tkFlushEdits: (keys?: number) => Promise<FlushOutcome> }).__tkFlushEdits = async (
  keys = 0,
) => {
  await keysArrived(keys);
  return flushEdits();
};

export default mount(App, { target: document.getElementById('app')! });
