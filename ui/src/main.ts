import { mount } from 'svelte';
import App from './App.svelte';
import { migrateStorage } from './lib/storage';
import { flushEdits, type FlushOutcome } from './lib/pending_edits';
import './styles.css';

// Keys from the product's former name move before anything reads them.
migrateStorage();

// The desktop window asks this before it closes and waits for the answer.
(window as unknown as { __tkFlushEdits: () => Promise<FlushOutcome> }).__tkFlushEdits = () => flushEdits();

export default mount(App, { target: document.getElementById('app')! });
