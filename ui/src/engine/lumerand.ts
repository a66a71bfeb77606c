// The loader of the browser build of the engine: starts the WebAssembly module
// once and offers the engine as the class WasmEngine. Texts go into the
// module as UTF-8. A step is one call into the module: the MIDI bytes, taps
// and outputs stay where the engine wrote them, and the engine hands out
// views on them, made once and made again only after the module's memory
// grew (which detaches every older view). A view holds the values of the
// last step until the next call on the same engine; a caller that keeps
// values longer copies them.
import createLumerandModule, { type LumerandModule } from './generated/lumerand_bg.mjs';

// What start-up may be given instead of fetching the module itself: its bytes
// (tests under Node hand them over this way).
export interface InitInput {
  wasmBinary: ArrayBuffer | Uint8Array;
}

const TAP_COUNT = 64;
const OUTPUT_COUNT = 64;

let instance: LumerandModule | undefined;
let starting: Promise<LumerandModule> | undefined;

async function fetchModuleBytes(): Promise<ArrayBuffer> {
  // Written out in full so that the bundler emits the file and rewrites the address.
  const url = new URL('./generated/lumerand_bg.wasm', import.meta.url);
  const response = await fetch(url);
  if (!response.ok) throw new Error(`Could not load ${url.href}: HTTP ${response.status}`);
  return response.arrayBuffer();
}

async function start(input?: InitInput): Promise<LumerandModule> {
  const wasmBinary = input ? input.wasmBinary : await fetchModuleBytes();
  instance = await createLumerandModule({ wasmBinary });
  return instance;
}

// Starts the module once: without an argument it fetches lumerand_bg.wasm
// beside this script; every later call gets the same instance. A failed
// start-up rejects and leaves nothing behind, so a later call tries again.
export default function init(input?: InitInput): Promise<LumerandModule> {
  if (!starting) {
    starting = start(input);
    starting.catch(() => {
      starting = undefined;
    });
  }
  return starting;
}

function started(): LumerandModule {
  if (!instance) throw new Error('The engine module is not started: await init() first.');
  return instance;
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// Copies `text` into the module's memory for the length of one call.
function withText<T>(module: LumerandModule, text: string, call: (pointer: number, length: number) => T): T {
  const bytes = encoder.encode(text);
  const pointer = module._malloc(Math.max(bytes.length, 1));
  try {
    module.HEAPU8.set(bytes, pointer);
    return call(pointer, bytes.length);
  } finally {
    module._free(pointer);
  }
}

// The NUL-terminated UTF-8 text at `pointer`.
function textAt(module: LumerandModule, pointer: number): string {
  const end = module.HEAPU8.indexOf(0, pointer);
  return decoder.decode(module.HEAPU8.slice(pointer, end));
}

// Views on one engine's results in the module's memory, valid while the
// memory does not grow. The engine keeps its results at fixed addresses for
// its whole life (engine/wasm/src/exports.cpp), so only the memory can move.
interface ResultViews {
  buffer: ArrayBufferLike;
  bytes: Uint8Array;
  taps: Float32Array;
  outputs: Float32Array;
}

interface ResultAddresses {
  bytes: number;
  taps: number;
  outputs: number;
}

function viewsOn(module: LumerandModule, at: ResultAddresses): ResultViews {
  const buffer = module.HEAPU8.buffer;
  return {
    buffer,
    bytes: new Uint8Array(buffer, at.bytes),
    taps: new Float32Array(buffer, at.taps, TAP_COUNT),
    outputs: new Float32Array(buffer, at.outputs, OUTPUT_COUNT),
  };
}

// Releases the engine of an instance that was garbage-collected without free().
const leftovers = new FinalizationRegistry<number>((handle) => {
  instance?._lm_engine_free(handle);
});

export class WasmEngine {
  #module: LumerandModule;
  #handle: number;
  #at: ResultAddresses;
  #views: ResultViews;

  // An engine running the patch; a text that does not read as a patch gives
  // the default patch.
  constructor(patchJson: string) {
    this.#module = started();
    this.#handle = withText(this.#module, patchJson, (p, n) => this.#module._lm_engine_new(p, n));
    leftovers.register(this, this.#handle, this);
    this.#at = {
      bytes: this.#module._lm_engine_bytes(this.#handle),
      taps: this.#module._lm_engine_taps(this.#handle),
      outputs: this.#module._lm_engine_outputs(this.#handle),
    };
    this.#views = viewsOn(this.#module, this.#at);
  }

  // Installs the patch and answers true; false when the text does not read
  // as a patch, and then nothing changes.
  set_patch(patchJson: string): boolean {
    const handle = this.#live();
    return withText(this.#module, patchJson, (p, n) => this.#module._lm_engine_set_patch(handle, p, n)) === 1;
  }

  // Runs `ms` one-millisecond steps, at most 256 (`ms` is taken as an
  // unsigned 32-bit integer). A finite host tempo above 0 is the external
  // tempo; 0, negative, NaN or infinite leaves the patch tempo. Returns a
  // view on the MIDI messages of those steps, three bytes each.
  step(ms: number, hostTempo: number): Uint8Array {
    const length = this.#module._lm_engine_step(this.#live(), ms >>> 0, hostTempo);
    return this.#current().bytes.subarray(0, length);
  }

  // A view on the 64 taps of the last step, tap t of source s at 4s + t.
  source_values(): Float32Array {
    this.#live();
    return this.#current().taps;
  }

  // A view on the 64 output values (0 to 1) of the last step.
  output_values(): Float32Array {
    this.#live();
    return this.#current().outputs;
  }

  beat(): number {
    return this.#module._lm_engine_beat(this.#live());
  }

  // Every source starts over, the beat returns to 0 and the reset pulse begins.
  reset(): void {
    this.#module._lm_engine_restart(this.#live());
  }

  // Releases the engine; using it afterwards throws.
  free(): void {
    if (this.#handle === 0) return;
    leftovers.unregister(this);
    this.#module._lm_engine_free(this.#handle);
    this.#handle = 0;
  }

  // The built-in default patch as patch JSON.
  static default_patch(): string {
    const module = started();
    return textAt(module, module._lm_default_patch());
  }

  // The engine's patch reader on a patch text: its error text, or '' when
  // the text reads as a patch (and so would be installed).
  static patch_error(patchJson: string): string {
    const module = started();
    return textAt(module, withText(module, patchJson, (p, n) => module._lm_patch_error(p, n)));
  }

  // The views, made again when the memory grew since they were made.
  #current(): ResultViews {
    if (this.#views.buffer !== this.#module.HEAPU8.buffer) this.#views = viewsOn(this.#module, this.#at);
    return this.#views;
  }

  #live(): number {
    if (this.#handle === 0) throw new Error('This WasmEngine was freed.');
    return this.#handle;
  }
}
