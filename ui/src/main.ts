// The page's entry: the host's window class, the colour scheme and size, the
// usage signals, the command bridge on the desktop, the stored patch checked
// by the engine's reader, then the root component mounted into #app (which
// starts the engine).
import { mount } from 'svelte';
import App from './App.svelte';
import { checkPatch } from './model/engineAdapter';
import { isDesktop, loadCommandBridge } from './model/host';
import { checkStoredPatch } from './model/patch.svelte';
import { startUiScale, themeStore } from './model/prefs.svelte';
import { usageSignals } from './model/usage';
import './app.css';

// The page's start-up phases, for the start-up benchmark: every module has
// run by now; then the mount.
performance.mark('lumerand:script');
if (isDesktop && /Mac/.test(navigator.userAgent) && navigator.maxTouchPoints <= 1) {
  document.documentElement.classList.add('mac-titlebar');
}
themeStore.apply();
themeStore.follow();
startUiScale();
usageSignals.start();

const target = document.getElementById('app');
if (!target) throw new Error('The page has no #app element');

// The commands the root view sends while it mounts go out at once with the
// bridge module already loaded (a failed load is tried again by the first
// command, which then fails with its error).
if (isDesktop) await loadCommandBridge().catch(() => {});

// The stored patch is shown only once the engine's reader has taken it;
// otherwise the page starts with the Starter patch and a note saying why.
await checkStoredPatch(checkPatch).catch(() => {});

performance.mark('lumerand:mount');
const app = mount(App, { target });
performance.mark('lumerand:mounted');
export default app;
