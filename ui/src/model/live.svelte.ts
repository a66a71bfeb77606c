// The page's view of the running engine: the latest live values, the sample
// histories the scopes draw, the MIDI port lists and choices, whether the
// engine took the patch last sent, and the start of the engine with its
// polling once per display frame.
import { engineAdapter as makeHostAdapter, type EngineAdapter, type LiveReadout } from './engineAdapter';
import { nextFrame } from './frameLoop';
import { errorText } from './host';
import { patchText } from './patch.svelte';
import type { Patch } from './types';
import { refreshInterface } from './interface.svelte';

export const HISTORY_LENGTH = 1000;
const SOURCES = 16;
const TAPS = 4;
const OUTPUTS = 64;
const FRAME_VALUES = 128;

export const liveStore = $state({
  sources: new Array<number>(SOURCES).fill(0),
  taps: Array.from({ length: SOURCES }, () => [0, 0, 0, 0]),
  outputs: new Array<number>(OUTPUTS).fill(0),
  frame: 0,
  restarts: 0,
  clock: null as number | null,
  clockPlaying: false,
  cvInputs: [] as number[],
  beat: null as number | null,
});

// Histories of 1000 samples, oldest first, one sample per 4 ms of engine
// time. They change in place: views redraw when `liveStore.frame` changes.
export const tapTraces: Float32Array[][] = Array.from({ length: SOURCES }, () =>
  Array.from({ length: TAPS }, () => new Float32Array(HISTORY_LENGTH)),
);
export const outputTraces: Float32Array[] = Array.from({ length: OUTPUTS }, () => new Float32Array(HISTORY_LENGTH));
// Tap 0 of each source.
export const sourceTraces: Float32Array[] = tapTraces.map((taps) => taps[0]);

export const midiStore = $state({
  outputs: [] as string[],
  chosen: null as string | null,
  // Why the chosen output or input no longer works (its server stopped),
  // null while it is open: from the program's engine state.
  outputError: null as string | null,
  inputError: null as string | null,
  inputs: [] as string[],
  input: null as string | null,
  // Why the newest choice of the output or of the clock input was refused
  // (no MIDI system to reach, the port is gone), null once one is taken.
  outputRefused: null as string | null,
  inputRefused: null as string | null,
  // Why the ports could not be listed, or that a browser still waits for
  // the user's permission to use MIDI; '' once a listing succeeds.
  error: '',
});

// What a browser says while its Web MIDI permission prompt is open.
export const MIDI_WAITING = 'Waiting for permission to use MIDI\u2026';
// How long a browser's listing may take before the page says it waits:
// one that is answered at once shows nothing.
const MIDI_PROMPT_MS = 300;

// The engine's answer to the newest patch sent: '' when it took it, else the
// reader's error text. The engine then still plays the patch before it.
export const patchAnswer = $state({ error: '' });

// Whether anything that shows live values can be seen, the page's own
// visibility aside: the views' drawing loop tells it (`setLiveSeen`,
// `liveSeenAgain`), and the poll asks it, so that no poll is made for
// values nobody can see. True until a view says otherwise.
let seenTest: () => boolean = () => true;
const resumers = new Set<() => void>();

export function setLiveSeen(test: () => boolean): void {
  seenTest = test;
}

export function liveSeen(): boolean {
  return seenTest();
}

// Tells the waiting live poll that live values can be seen again.
export function liveSeenAgain(): void {
  for (const resume of [...resumers]) resume();
}

export function whenLiveSeenAgain(resume: () => void): () => void {
  resumers.add(resume);
  return () => resumers.delete(resume);
}

// The one adapter of the page, made by startEngine.
const engine: { adapter: EngineAdapter | null } = { adapter: null };

const valueAt = (list: ArrayLike<number | null> | undefined, i: number): number => {
  const v = list?.[i];
  return typeof v === 'number' ? v : 0;
};

function append(history: Float32Array, trace: ArrayLike<number | null>, column: number, first: number, k: number) {
  history.copyWithin(0, k);
  const base = HISTORY_LENGTH - k;
  for (let j = 0; j < k; j++) history[base + j] = valueAt(trace, (first + j) * FRAME_VALUES + column);
}

// Takes one readout into the store and the histories.
export function applyReadout(readout: LiveReadout): void {
  const trace = readout.trace;
  const frames = trace ? Math.floor(trace.length / FRAME_VALUES) : 0;
  if (frames > 0) {
    const k = Math.min(frames, HISTORY_LENGTH);
    const first = frames - k;
    for (let s = 0; s < SOURCES; s++) {
      for (let t = 0; t < TAPS; t++) append(tapTraces[s][t], trace!, 4 * s + t, first, k);
    }
    for (let o = 0; o < OUTPUTS; o++) append(outputTraces[o], trace!, 64 + o, first, k);
  }
  for (let s = 0; s < SOURCES; s++) {
    const taps = liveStore.taps[s];
    for (let t = 0; t < TAPS; t++) taps[t] = valueAt(readout.sources, 4 * s + t);
    liveStore.sources[s] = taps[0];
  }
  for (let o = 0; o < OUTPUTS; o++) liveStore.outputs[o] = valueAt(readout.outputs, o);
  liveStore.clock = typeof readout.clock === 'number' ? readout.clock : null;
  liveStore.clockPlaying = readout.clock_playing === true;
  const cv = Array.isArray(readout.cv_inputs) ? readout.cv_inputs : [];
  if (cv.length !== liveStore.cvInputs.length || cv.some((v, i) => v !== liveStore.cvInputs[i])) liveStore.cvInputs = cv;
  liveStore.beat = typeof readout.beat === 'number' ? readout.beat : null;
  liveStore.frame += 1;
}

// The polling loop: one poll per display frame, run from the page's one
// animation loop, the next asked for only once the previous answer is in.
// No poll is made while the page is hidden (the window minimised or hidden),
// even where the browser engine keeps running animation frames, nor while
// nothing that shows live values can be seen (a dialog covers them all); the
// loop waits and polls at once when they show again. In a plain browser the
// poll is what steps the engine and sends its MIDI, so there a dialog does
// not stop it: only a hidden page does.
const polling = { running: false, waiting: false, failed: false };

const pageHidden = () => typeof document !== 'undefined' && document.hidden;
const pollSteps = () => engine.adapter?.host === 'browser';
const unseen = () => pageHidden() || (!liveSeen() && !pollSteps() && devices.watchers === 0);

function nextPoll() {
  if (unseen()) {
    polling.waiting = true;
    return;
  }
  nextFrame(pollInFrame);
}

function pollInFrame() {
  void pollOnce();
}

async function pollOnce(): Promise<void> {
  const adapter = engine.adapter;
  if (!adapter) return;
  if (unseen()) {
    polling.waiting = true;
    return;
  }
  let readout: LiveReadout;
  try {
    readout = await adapter.poll();
  } catch {
    polling.failed = true;
    return; // polling ends; the live values keep their last state
  }
  if (readout) {
    applyReadout(readout);
    followDevices(readout.devices, adapter);
  }
  nextPoll();
}

// Lost and reopened devices. On the desktop every readout carries a count
// that moves whenever the interface's status changes and whenever a MIDI port
// is found lost or is opened again; on a new count (the first included) the
// page reads the interface and the MIDI ports' state again, one reading at a
// time, and once more when the count moved meanwhile. A view that shows that
// state (the CV interface dialog) watches it: the poll then goes on while
// that view covers every live value.
const devices = { seen: undefined as number | undefined, reading: false, watchers: 0 };

function followDevices(count: unknown, adapter: EngineAdapter): void {
  if (typeof count !== 'number' || count === devices.seen) return;
  devices.seen = count;
  if (!devices.reading) void readDevices(adapter);
}

async function readDevices(adapter: EngineAdapter): Promise<void> {
  devices.reading = true;
  try {
    let read: number | undefined;
    do {
      read = devices.seen;
      await Promise.all([refreshInterface(), readPorts(adapter)]);
    } while (read !== devices.seen);
  } finally {
    devices.reading = false;
  }
}

// The ports the engine has (also when chosen other than from this page) and
// why a chosen one no longer works.
async function readPorts(adapter: EngineAdapter): Promise<void> {
  try {
    const state = await adapter.readState?.();
    if (!state) return;
    midiStore.chosen = state.output;
    midiStore.input = state.input;
    midiStore.outputError = state.outputError ?? null;
    midiStore.inputError = state.inputError ?? null;
  } catch {
    // The next count asks again.
  }
}

export function watchDevices(): () => void {
  devices.watchers += 1;
  resumeWhenShown();
  let watching = true;
  return () => {
    if (watching) devices.watchers -= 1;
    watching = false;
  };
}

function resumeWhenShown() {
  if (unseen() || !polling.waiting || polling.failed) return;
  polling.waiting = false;
  void pollOnce();
}

function startPolling() {
  if (polling.running) return;
  polling.running = true;
  if (typeof document !== 'undefined') document.addEventListener('visibilitychange', resumeWhenShown);
  whenLiveSeenAgain(resumeWhenShown);
  nextPoll();
}

// Sends a patch text without waiting; the answer of the newest send is the
// one shown.
let sends = 0;
function send(adapter: EngineAdapter, text: string): void {
  const sent = ++sends;
  void adapter.setPatch(text).then((error) => {
    if (sent === sends) patchAnswer.error = error ?? '';
  });
}

// Makes the adapter (a browser's engine starts from the given patch), sends
// the patch as it is once the adapter is there (it may have been edited
// meanwhile), lists the ports, then polls once per display frame. A failure
// to make the adapter stops the start there. Ports that cannot be listed
// stop nothing: the engine runs on its own clock and the scopes move, and
// `midiStore.error` says why there are no ports. In a plain browser the
// listing may wait for the user to answer a permission prompt, so polling
// starts without waiting for it.
export async function startEngine(
  patch: Patch,
  makeAdapter: (patch: Patch) => Promise<EngineAdapter> = makeHostAdapter,
): Promise<void> {
  if (engine.adapter) return;
  const adapter = await makeAdapter(patch);
  midiStore.chosen = adapter.state.output;
  midiStore.input = adapter.state.input;
  engine.adapter = adapter;
  send(adapter, patchText());
  const listing = refreshMidi().catch(() => {});
  if (adapter.host === 'desktop') await listing;
  startPolling();
  await listing;
}

export function sendPatch(patch: Patch): void {
  if (engine.adapter) send(engine.adapter, JSON.stringify(patch));
}

// Sends the whole patch on every change of any of its fields; returns the
// function that stops it. The text comes from the patch store, which writes
// out again only the records that changed, instead of copying and writing
// the whole patch on every change.
export function followPatch(): () => void {
  return $effect.root(() => {
    $effect(() => {
      const text = patchText();
      if (engine.adapter) send(engine.adapter, text);
    });
  });
}

export function restartEngine(): void {
  engine.adapter?.restart();
  liveStore.restarts += 1;
}

// Lists the ports; a failure keeps the lists it had not yet replaced, puts
// its text in `midiStore.error` and is passed on. In a plain browser whose
// listing is not answered at once (a permission prompt is open) the error
// line says so meanwhile.
export async function refreshMidi(): Promise<void> {
  const adapter = engine.adapter;
  if (!adapter) return;
  const waiting = adapter.host === 'browser' ? setTimeout(() => (midiStore.error = MIDI_WAITING), MIDI_PROMPT_MS) : undefined;
  try {
    midiStore.outputs = await adapter.listOutputs();
    midiStore.inputs = await adapter.listInputs();
    midiStore.error = '';
  } catch (failure) {
    midiStore.error = errorText(failure);
    throw failure;
  } finally {
    clearTimeout(waiting);
  }
}

export async function chooseMidiOutput(name: string | null): Promise<void> {
  if (!engine.adapter) return;
  await choice(engine.adapter.choose(name), 'outputRefused');
  midiStore.chosen = name;
  midiStore.outputError = null;
}

export async function chooseMidiInput(name: string | null): Promise<void> {
  if (!engine.adapter) return;
  await choice(engine.adapter.chooseInput(name), 'inputRefused');
  midiStore.input = name;
  midiStore.inputError = null;
}

// Waits for a port choice. A refusal keeps its reason in the MIDI store, for
// the bottom bar, and is passed on; a choice taken clears it. The engine
// keeps the output it had; a refused clock input stays chosen there, not
// open, and the engine state says why.
async function choice(asked: Promise<void>, refused: 'outputRefused' | 'inputRefused'): Promise<void> {
  try {
    await asked;
  } catch (failure) {
    midiStore[refused] = errorText(failure);
    throw failure;
  }
  midiStore[refused] = null;
}

// Whether the engine has been started (for views that offer port choices).
export function engineStarted(): boolean {
  return engine.adapter !== null;
}
