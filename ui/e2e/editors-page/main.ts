// A test page that lays the patch editors out as the window does (presets on
// the left, routing or modulation in the centre, an editor on the right) with
// the browser engine running and the patch sent on every change. The query
// chooses the view: ?centre=routing|grid|list&right=source|output&index=N&theme=id
// Every patch sent to the engine is timed into window.sentPatches (ms each).
import { mount } from 'svelte';
import '../../src/styles/themes.css';
import '../../src/styles/controls.css';
import Harness from './Harness.svelte';
import { startEngine, followPatch } from '../../src/model/live.svelte';
import { engineAdapter } from '../../src/model/engineAdapter';
import { patchStore, plainPatch } from '../../src/model/patch.svelte';
import { presetClient } from '../../src/model/presets.svelte';
import { refreshInterface } from '../../src/model/interface.svelte';

const query = new URLSearchParams(location.search);
document.documentElement.dataset.theme = query.get('theme') ?? 'midnight';
const sent: number[] = [];
(window as unknown as { sentPatches: number[] }).sentPatches = sent;
void startEngine(plainPatch(), async (patch) => {
  const adapter = await engineAdapter(patch);
  const setPatch = adapter.setPatch.bind(adapter);
  adapter.setPatch = (next) => {
    const start = performance.now();
    const answer = setPatch(next);
    sent.push(performance.now() - start);
    return answer;
  };
  return adapter;
}).then(() => followPatch());
void presetClient.refreshPresets();
void refreshInterface();
(window as unknown as { patch: typeof patchStore }).patch = patchStore;
mount(Harness, {
  target: document.getElementById('app')!,
  props: {
    centre: query.get('centre') ?? 'routing',
    right: query.get('right') ?? 'source',
    index: Number(query.get('index') ?? 0),
  },
});
