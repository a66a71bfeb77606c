// The frame harness's entry: the page's styles and model, started as the page
// starts them, over a demo engine, and the frame.
// The address's query chooses the scheme (theme=), the desktop (desktop: the
// page behind a demo shell and program, see demoShell.ts), a loaded preset
// (preset=) and whether the patch differs from it (dirty), values that stand
// still (still), the benchmark's scopes (bench) and two amount sliders for
// the gesture tests (sliders).
import './freshStorage';
import { ES8_SETUP, demoProgram } from './demoShell';
import { mount } from 'svelte';
import '../../src/app.css';
import Harness from './Harness.svelte';
import { DemoEngine, demoHost } from './demoEngine';
import { browserAdapter } from '../../src/model/engineAdapter';
import { refreshInterface, type InterfaceConfig } from '../../src/model/interface.svelte';
import { chooseMidiOutput, followPatch, liveStore, startEngine } from '../../src/model/live.svelte';
import { patchStore, patchText, plainPatch, undoState } from '../../src/model/patch.svelte';
import { STORE_KEY, presetClient } from '../../src/model/presets.svelte';
import { layoutStore, themeStore } from '../../src/model/prefs.svelte';

const params = new URLSearchParams(location.search);
layoutStore.make();
themeStore.set(params.get('theme') ?? 'midnight');

// What a user's action asked of the outside: the demo program's record on
// the desktop; in a plain browser the web addresses opened (in a new tab).
const calls = demoProgram?.calls ?? [];
if (!demoProgram) window.open = (url) => (calls.push(`open ${url}`), null);

// The loaded preset (its name is in local storage already, see
// freshStorage.ts) is kept where the page reads presets: by the program, or
// in local storage. It holds the patch as it is, or with "dirty" a patch of
// another tempo.
const preset = params.get('preset');
if (preset !== null) {
  const text = params.has('dirty') ? JSON.stringify({ ...plainPatch(), tempo: 90 }) : patchText();
  if (demoProgram) demoProgram.presets.set(preset, text);
  else localStorage.setItem(`${STORE_KEY}.presets`, JSON.stringify({ [preset]: JSON.parse(text) }));
}
void presetClient.refreshPresets();

// The engine: the program's on the desktop, the page's browser adapter
// otherwise, both stepping the demo engine; in a plain browser the virtual
// port is chosen as a user would.
const engine = new DemoEngine();
const host = demoHost(engine, params.has('still'));
async function start() {
  if (demoProgram) {
    demoProgram.engine = await browserAdapter(plainPatch(), host);
    await startEngine(plainPatch());
  } else {
    await startEngine(plainPatch(), (patch) => browserAdapter(patch, host));
    await chooseMidiOutput('Lumerand virtual port');
  }
}
start().catch((error) => console.error('The demo engine did not start', error));
followPatch();

const harness = {
  calls,
  engine,
  program: demoProgram,
  // Sets up the ES-8 (with changes) on the demo program and reads it as the
  // page does.
  showInterface(changes: Partial<InterfaceConfig> = {}): Promise<void> {
    if (!demoProgram) throw new Error('The CV interface is on the desktop only');
    demoProgram.setup = { ...ES8_SETUP, ...changes };
    return refreshInterface();
  },
  live: liveStore,
  layout: layoutStore,
  theme: themeStore,
  patch: patchStore,
  history: undoState,
  presets: presetClient,
};

declare global {
  interface Window {
    __harness: typeof harness;
  }
}
window.__harness = harness;

mount(Harness, { target: document.getElementById('app')!, props: { bench: params.has('bench'), sliders: params.has('sliders') } });
