// A model for the frame harness: a patch, layout and preferences of its own,
// and live values made from sines so that the scopes move as they do on the
// page. Every call the frame makes is recorded in `calls` for the tests.
import type { FrameModel } from '../../src/views/frame/frameModel';
import type { Layout } from '../../src/views/frame/layout';
import type { OutputDest } from '../../src/model/interface.svelte';

const HISTORY = 1000;

export const THEMES = [
  { id: 'midnight', name: 'Midnight', dark: true, swatch: ['#0e1013', '#1b1f26', '#5ef0c0', '#ffb454'] },
  { id: 'graphite', name: 'Graphite', dark: true, swatch: ['#121314', '#202224', '#6aa8ff', '#ff9f6b'] },
  { id: 'violet', name: 'Violet', dark: true, swatch: ['#110f17', '#201d2b', '#b68cff', '#5ee6ff'] },
  { id: 'amber', name: 'Amber CRT', dark: true, swatch: ['#0b0906', '#1c1710', '#ffb000', '#ff5e3a'] },
  { id: 'daylight', name: 'Daylight', dark: false, swatch: ['#f3f4f6', '#ffffff', '#0f9d76', '#d9822b'] },
  { id: 'paper', name: 'Paper', dark: false, swatch: ['#f4efe6', '#fffaf2', '#2d5bd7', '#c2410c'] },
];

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
  const outputs: OutputDest[] = Array.from({ length: 64 }, (_, i) => ({
    channel: 0,
    cc: 16 + i,
    fine: false,
    message: 'cc',
    dest: { kind: 'midi' },
    signal: { kind: 'routed' },
  }));
  const patch = $state({ tempo: 120, outputs, sources: Array.from({ length: 16 }, () => ({ unipolar: false })) });
  const history = $state({ canUndo: params.has('history'), canRedo: params.has('history') });
  const presets = $state({ current: params.get('preset') });
  const layout: Layout = $state({ leftWidth: 250, rightWidth: 360, leftOpen: true, rightOpen: true, share: 0.5, tab: 'source', bottom: 'routing' });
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
  const theme = $state({ choice: params.get('theme') ?? 'midnight', resolved: params.get('theme') ?? 'midnight' });
  const scale = $state({ value: 1 });
  const usage = $state({ available: true, enabled: true, setEnabled: (on: boolean) => ((usage.enabled = on), record(`usage ${on}`)) });
  document.documentElement.setAttribute('data-theme', theme.resolved);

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
    live.beat = (time * patch.tempo) / 60;
    live.frame += 1;
  }

  const model: FrameModel = {
    desktop: params.has('desktop'),
    apple: false,
    patch,
    history,
    undo: () => record('undo'),
    redo: () => record('redo'),
    commit: () => record(`commit ${patch.tempo}`),
    newPatch: (kind) => record(`new ${kind}`),
    presets: {
      get current() {
        return presets.current;
      },
      isDirty: () => params.has('dirty'),
      savePreset: async (name) => void record(`save ${name}`),
      report: (failure) => record(`failed ${failure}`),
    },
    layout,
    saveLayout: () => record(`layout ${JSON.stringify(layout)}`),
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
    firstVisibleSource: () => 0,
    sourceTitle: (i) => `${i + 1} · ${i % 4 === 1 ? 'Triangle' : 'Sine'}`,
    rateText: (i) => `${(0.25 * (i + 1)).toFixed(i < 3 ? 2 : 1)} Hz`,
    tapName: (_, t) => 'ABCD'[t],
    theme: {
      get choice() {
        return theme.choice;
      },
      get resolved() {
        return theme.resolved;
      },
      set(id: string) {
        theme.choice = id;
        theme.resolved = THEMES.some((t) => t.id === id) ? id : 'midnight';
        document.documentElement.setAttribute('data-theme', theme.resolved);
      },
    },
    themes: THEMES,
    scales: [0.75, 0.85, 1, 1.15, 1.3, 1.5],
    scale,
    setScale: (value) => {
      scale.value = value;
      document.documentElement.style.setProperty('zoom', String(value));
    },
    usage,
    helpAddress: 'https://lumerand.vantorell.example/help',
    siteAddress: 'https://vantorell.example/',
    openWebAddress: async (address) => void record(`open ${address}`),
    version: async () => '1.1.1',
    dragWindow: async () => void record('drag'),
    toggleMaximize: async () => void record('maximize'),
    focus: {
      initial: () => document.hasFocus(),
      follow: (handler) => {
        const on = () => handler(true);
        const off = () => handler(false);
        window.addEventListener('focus', on);
        window.addEventListener('blur', off);
        return () => {
          window.removeEventListener('focus', on);
          window.removeEventListener('blur', off);
        };
      },
    },
  };
  return { model, calls, outputTraces, advance, live };
}
