import { mount, unmount } from 'svelte';
import './app.css';
import App from './App.svelte';
import type { Most } from './lib/typy';

// The window shell injects the bridge before any page script runs.
const most = (window as unknown as { bridge: Most }).bridge;

const app = mount(App, { target: document.getElementById('app')!, props: { most } });
// Leaving the page ends its timer and its event listeners with it.
addEventListener('pagehide', () => void unmount(app), { once: true });
