import { mount } from 'svelte';
import App from './App.svelte';
import { migrateStorage } from './lib/storage';
import './styles.css';

// Keys from the product's former name move before anything reads them.
migrateStorage();

export default mount(App, { target: document.getElementById('app')! });
