// The frame harness's entry: the page's styles, the demo model, the page's
// patch, layout and scheme stores, and the frame.
// The address's query chooses the scheme (theme=), a desktop host (desktop),
// unsaved changes (dirty), a loaded preset (preset=), frozen live values (still), the benchmark's scopes (bench) and
// two amount sliders for the gesture tests (sliders).
import './freshStorage';
import { mount } from 'svelte';
import '../../src/app.css';
import Harness from './Harness.svelte';
import { makeDemo } from './demoModel.svelte';
import { layoutStore, themeStore } from '../../src/model/prefs.svelte';
import { patchStore, undoState } from '../../src/model/patch.svelte';
import { connectInterface, interfaceStore, type InterfaceConfig, type InterfaceInfo } from '../../src/model/interface.svelte';

const params = new URLSearchParams(location.search);
const demo = makeDemo(params);
demo.advance(4000);
layoutStore.make();
themeStore.set(params.get('theme') ?? 'midnight');
// A web address the frame opens (in a plain browser, a new tab) is recorded.
window.open = (url) => (demo.calls.push(`open ${url}`), null);

// An ES-8 with an ES-10 and an ES-5 for the CV interface dialog; settings
// sent to the "program" come back as its answer.
function es8Info(config: InterfaceConfig): InterfaceInfo {
  return {
    config,
    status: { running: config.device !== null, error: null, sampleRate: 48000, outputs: 16, inputs: 12 },
    devices: [
      { name: 'Expert Sleepers ES-8', outputs: 16, inputs: 12, profile: 'es8' },
      { name: 'Built-in Audio Analog Stereo', outputs: 2, inputs: 2, profile: 'generic' },
    ],
    ports: [],
    inputs: Array.from({ length: 12 }, (_, a) => ({ channel: a, label: a < 4 ? `ES-8 in ${a + 1}` : `ADAT in ${a - 3}` })),
  };
}

const harness = {
  ...demo,
  sent: [] as InterfaceConfig[],
  showInterface() {
    interfaceStore.info = es8Info({
      device: 'Expert Sleepers ES-8',
      input: null,
      profile: 'es8',
      es10: { outputs: 8, inputs: 4 },
      es5: { left: 6, headers: ['gates', 'cv', 'none', 'none', 'none'], esxVolts: 5 },
      clock: { channel: 0, ppqn: 24, reset: 1 },
    });
  },
  interfaceStore,
  layout: layoutStore,
  theme: themeStore,
  patch: patchStore,
  history: undoState,
};
connectInterface({
  desktop: true,
  call: (async (command: string, args: { config: InterfaceConfig }) => {
    if (command === 'interface_set') {
      harness.sent.push(args.config);
      return es8Info(args.config);
    }
    return interfaceStore.info;
  }) as never,
});

declare global {
  interface Window {
    __harness: typeof harness;
  }
}
window.__harness = harness;

if (!params.has('still')) {
  let last = performance.now();
  const tick = (now: number) => {
    demo.advance(now - last);
    last = now;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

mount(Harness, { target: document.getElementById('app')!, props: { demo: harness, bench: params.has('bench'), sliders: params.has('sliders') } });
