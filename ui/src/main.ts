// The page's entry: the host's window class, the colour scheme and size, the
// usage signals, then the root component mounted into #app (which starts the
// engine).
import { mount } from 'svelte';
import App from './App.svelte';
import { isDesktop } from './model/host';
import { startUiScale, themeStore } from './model/prefs.svelte';
import { usageSignals } from './model/usage';
import './app.css';

if (isDesktop && /Mac/.test(navigator.userAgent) && navigator.maxTouchPoints <= 1) {
  document.documentElement.classList.add('mac-titlebar');
}
themeStore.apply();
themeStore.follow();
startUiScale();
usageSignals.start();

const target = document.getElementById('app');
if (!target) throw new Error('The page has no #app element');

export default mount(App, { target });
