// The engine as the page drives it, one adapter per host: on the desktop the
// program's engine through its commands, in a plain browser the WebAssembly
// engine stepped by the page's clock, sending its MIDI to Web MIDI.
import { loadEngineLoader } from '../browserEngine';
import { callCommand, errorText, isDesktop } from './host';
import type { Patch } from './types';

// One live readout: the `live_values` answer on the desktop; the browser's
// has no clock, transport or CV-input keys. Any key may be missing.
export interface LiveReadout {
  sources?: ArrayLike<number | null>;
  outputs?: ArrayLike<number | null>;
  trace?: ArrayLike<number | null>;
  clock?: number | null;
  clock_playing?: boolean;
  cv_inputs?: number[];
  beat?: number | null;
  // Desktop only: counts every change of the interface's status and every
  // MIDI port found lost or opened again.
  devices?: number;
}

export interface EngineState {
  output: string | null;
  input: string | null;
  // Why the chosen output or input no longer works (its server stopped),
  // null while it is open or none is chosen.
  outputError?: string | null;
  inputError?: string | null;
}

// The engine's own patch reader, asked about a patch text: null when the
// engine takes it, else the reader's error text. Every patch that enters the
// page (the stored one at start, a loaded preset) passes it, so the page
// never shows a patch that the engine refuses to play.
export type PatchGate = (patchJson: string) => Promise<string | null>;

export interface EngineAdapter {
  // Sends the patch as JSON text, which is what both engines take. Nobody
  // waits for it; the answer says whether the engine took it: null, or the
  // reader's error text. It never fails.
  setPatch(patchJson: string): Promise<string | null>;
  restart(): void;
  poll(): Promise<LiveReadout>;
  listOutputs(): Promise<string[]>;
  choose(name: string | null): Promise<void>;
  listInputs(): Promise<string[]>;
  chooseInput(name: string | null): Promise<void>;
  // The MIDI ports open when the adapter was made (desktop only).
  readonly state: EngineState;
  // The MIDI ports' state now (desktop only).
  readState?(): Promise<EngineState>;
  readonly host: 'desktop' | 'browser';
}

interface EngineStateAnswer {
  output?: string | null;
  input?: string | null;
  output_error?: string | null;
  input_error?: string | null;
}

const engineStateOf = (answer: EngineStateAnswer | null): EngineState => ({
  output: answer?.output ?? null,
  input: answer?.input ?? null,
  outputError: answer?.output_error ?? null,
  inputError: answer?.input_error ?? null,
});

// The program's engine. Made by asking which MIDI ports are open.
export async function desktopAdapter(call: typeof callCommand = callCommand): Promise<EngineAdapter> {
  const state = engineStateOf(await call<EngineStateAnswer | null>('engine_state'));
  return {
    state,
    readState: async () => engineStateOf(await call<EngineStateAnswer | null>('engine_state')),
    host: 'desktop',
    setPatch: desktopGate(call),
    restart() {
      // Not awaited, and a failure is not shown: the scope's restart flash
      // comes from the page, and a second press asks again.
      call('restart').catch(() => {});
    },
    poll: () => call<LiveReadout>('live_values'),
    listOutputs: () => call<string[]>('midi_outputs'),
    choose: async (name) => {
      await call('midi_choose', { name });
    },
    listInputs: () => call<string[]>('midi_inputs'),
    chooseInput: async (name) => {
      await call('midi_choose_input', { name });
    },
  };
}

// What the browser adapter needs of the WebAssembly engine. The arrays it
// answers may be views that the engine's next call overwrites: the adapter
// copies what it keeps.
export interface BrowserEngine {
  set_patch(json: string): boolean;
  step(ms: number, hostTempo: number): Uint8Array;
  source_values(): Float32Array;
  output_values(): Float32Array;
  beat(): number;
  reset(): void;
}

export interface BrowserHost {
  now: () => number;
  makeEngine: (patchJson: string) => Promise<BrowserEngine>;
  // The error text of a patch that the engine refused.
  check: PatchGate;
  requestMIDIAccess?: () => Promise<MIDIAccess>;
}

export const NO_WEB_MIDI = 'This browser has no Web MIDI.';
export const UNNAMED_PORT = 'MIDI output';
// The most engine time one poll catches up; a longer gap is dropped.
export const CATCH_UP_MS = 2000;
const FRAME_MS = 4;
const FRAME_VALUES = 128;

interface EngineLoader {
  default: () => Promise<unknown>;
  WasmEngine: { new (json: string): BrowserEngine; patch_error(json: string): string };
}

// The loader of the WebAssembly engine, its module started.
async function startedLoader(): Promise<EngineLoader> {
  const loader = (await loadEngineLoader()) as EngineLoader | null;
  if (!loader) throw new Error('The browser engine is not part of this build.');
  await loader.default();
  return loader;
}

async function makeWasmEngine(patchJson: string): Promise<BrowserEngine> {
  const loader = await startedLoader();
  return new loader.WasmEngine(patchJson);
}

// On the desktop the gate is the program's `set_patch` itself: a refused
// patch changes nothing in the engine, and an accepted one is the patch the
// page is about to apply and send anyway.
export function desktopGate(call: typeof callCommand = callCommand): PatchGate {
  return (patchJson) =>
    call('set_patch', { patch: patchJson }).then(
      () => null,
      (failure: unknown) => errorText(failure),
    );
}

// In a plain browser the WebAssembly engine's reader. Without a browser
// engine (a build without it, or one whose module did not load) there is no
// engine to refuse anything and no reader to ask, so every patch passes: the
// page then keeps the patch it has rather than lose it.
export function browserGate(loader: () => Promise<EngineLoader> = startedLoader): PatchGate {
  return async (patchJson) => {
    let engine: EngineLoader['WasmEngine'];
    try {
      engine = (await loader()).WasmEngine;
    } catch {
      return null;
    }
    return engine.patch_error(patchJson) || null;
  };
}

// The gate of the page's host.
export function checkPatch(patchJson: string): Promise<string | null> {
  return (isDesktop ? desktopGate() : browserGate())(patchJson);
}

function pageHost(): BrowserHost {
  const midi = typeof navigator !== 'undefined' ? navigator.requestMIDIAccess : undefined;
  return {
    now: () => performance.now(),
    makeEngine: makeWasmEngine,
    check: browserGate(),
    requestMIDIAccess: midi ? () => navigator.requestMIDIAccess() : undefined,
  };
}

// The WebAssembly engine, stepped up to the page's clock at every poll.
export async function browserAdapter(patch: Patch, host: BrowserHost = pageHost()): Promise<EngineAdapter> {
  const engine = await host.makeEngine(JSON.stringify(patch));
  let access: MIDIAccess | null = null;
  let port: MIDIOutput | null = null;
  let mark = host.now();
  let steps = 0;

  function send(bytes: Uint8Array): void {
    if (!port) return;
    for (let i = 0; i + 2 < bytes.length; i += 3) {
      // Channel pressure has one data byte.
      const length = bytes[i] >= 0xd0 && bytes[i] <= 0xdf ? 2 : 3;
      try {
        port.send(bytes.subarray(i, i + length));
      } catch {
        // A port that went away: the next choice replaces it.
      }
    }
  }

  return {
    state: { output: null, input: null },
    host: 'browser',
    async setPatch(patchJson) {
      // The reader is asked for its text only about a patch it refused.
      return engine.set_patch(patchJson) ? null : host.check(patchJson);
    },
    restart() {
      engine.reset();
    },
    async poll() {
      const now = host.now();
      let n = Math.round(Math.min(CATCH_UP_MS, now - mark));
      mark += n;
      if (now - mark > CATCH_UP_MS) mark = now;
      const trace = new Float32Array(Math.ceil(Math.max(n, 0) / FRAME_MS) * FRAME_VALUES);
      let filled = 0;
      while (n > 0) {
        const k = Math.min(n, FRAME_MS - (steps % FRAME_MS));
        const bytes = engine.step(k, 0);
        n -= k;
        steps += k;
        send(bytes);
        if (steps % FRAME_MS === 0) {
          trace.set(engine.source_values(), filled);
          trace.set(engine.output_values(), filled + 64);
          filled += FRAME_VALUES;
        }
      }
      return {
        sources: engine.source_values().slice(),
        outputs: engine.output_values().slice(),
        trace: trace.subarray(0, filled),
        beat: engine.beat(),
      };
    },
    async listOutputs() {
      if (!host.requestMIDIAccess) throw NO_WEB_MIDI;
      access ??= await host.requestMIDIAccess();
      return [...access.outputs.values()].map((output) => output.name || UNNAMED_PORT);
    },
    async choose(name) {
      port = null;
      if (name === null || !access) return;
      port = [...access.outputs.values()].find((output) => output.name === name) ?? null;
    },
    listInputs: async () => [],
    chooseInput: async () => {},
  };
}

// The adapter of the page's host.
export function engineAdapter(patch: Patch): Promise<EngineAdapter> {
  return isDesktop ? desktopAdapter() : browserAdapter(patch);
}
