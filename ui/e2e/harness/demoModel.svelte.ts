// A model for the frame harness: live values made from sines so that the
// scopes move as they do on the page, MIDI ports, presets and a desktop host of
// its own. Every call the frame makes through it is recorded in `calls` for the
// tests. The patch and its history, the layout, preferences and usage signals
// are the page's own stores.
import type { FrameModel } from '../../src/views/frame/frameModel';
import { patchStore } from '../../src/model/patch.svelte';

const HISTORY = 1000;

export interface Demo {
  model: FrameModel;
  calls: string[];
  outputTraces: Float32Array[];
  // Advances the live values by `ms` of engine time, one sample per 4 ms.
  advance(ms: number): void;
  live: FrameModel['live'];
}

function tapValue(source: number, tap: number, t: number): number {
  const hz = 0.25 * (source + 1);
  const phase = 2 * Math.PI * (hz * t - tap / 4);
  if (source % 4 === 1) return 2 * Math.abs(((hz * t - tap / 4) % 1 + 1) % 1 - 0.5) * 2 - 1;
  return Math.sin(phase) * (source % 3 === 2 ? 1.25 : 1);
}

export function makeDemo(params: URLSearchParams): Demo {
  const calls: string[] = [];
  const record = (call: string) => calls.push(call);
  const presets = $state({ current: params.get('preset') });
  const live = $state({
    taps: Array.from({ length: 16 }, () => [0, 0, 0, 0]),
    frame: 0,
    restarts: 0,
    clock: null as number | null,
    clockPlaying: false,
    beat: null as number | null,
  });
  const midi = $state({ outputs: ['Lumerand virtual port', 'USB MIDI Interface'], chosen: 'Lumerand virtual port' as string | null, inputs: ['USB MIDI Interface'], input: null as string | null });
  const tapTraces = Array.from({ length: 16 }, () => Array.from({ length: 4 }, () => new Float32Array(HISTORY)));
  const outputTraces = Array.from({ length: 64 }, () => new Float32Array(HISTORY));

  let time = 0;
  let carry = 0;
  function advance(ms: number) {
    carry += ms;
    const frames = Math.floor(carry / 4);
    carry -= frames * 4;
    for (let k = 0; k < frames; k++) {
      time += 0.004;
      for (let s = 0; s < 16; s++) {
        for (let t = 0; t < 4; t++) {
          const trace = tapTraces[s][t];
          trace.copyWithin(0, 1);
          trace[HISTORY - 1] = tapValue(s, t, time);
        }
      }
      for (let o = 0; o < 64; o++) {
        const trace = outputTraces[o];
        trace.copyWithin(0, 1);
        trace[HISTORY - 1] = 0.5 + 0.5 * tapValue(o % 16, o % 4, time);
      }
    }
    for (let s = 0; s < 16; s++) live.taps[s] = [0, 1, 2, 3].map((t) => tapValue(s, t, time));
    live.beat = (time * patchStore.tempo) / 60;
    live.frame += 1;
  }

  const model: FrameModel = {
    desktop: params.has('desktop'),
    newPatch: (kind) => record(`new ${kind}`),
    presets: {
      get current() {
        return presets.current;
      },
      isDirty: () => params.has('dirty'),
      savePreset: async (name) => void record(`save ${name}`),
      report: (failure) => record(`failed ${failure}`),
    },
    live,
    tapTraces,
    midi,
    restartEngine: () => {
      live.restarts += 1;
      record('restart');
    },
    chooseMidiInput: (name) => ((midi.input = name), record(`input ${name}`)),
    chooseMidiOutput: (name) => ((midi.chosen = name), record(`output ${name}`)),
    refreshMidi: () => record('refresh midi'),
    version: async () => '1.1.1',
    dragWindow: async () => void record('drag'),
    toggleMaximize: async () => void record('maximize'),
  };
  return { model, calls, outputTraces, advance, live };
}
