// The frame harness's engine: a scripted stand-in for the WebAssembly engine
// behind the page's own browser adapter. Each source's four taps are sines
// (or triangles, for every fourth source) of a rate of their own, and each
// output follows one tap, so that the scopes move as they do on the page.
// On the harness's desktop the demo program steps it the same way.
import type { BrowserEngine, BrowserHost } from '../../src/model/engineAdapter';

const SOURCES = 16;
const OUTPUTS = 64;
// One value per 4 ms of engine time, as the page's traces hold them.
const FRAME_MS = 4;
// What the scopes' histories hold: 1000 frames of 4 ms.
export const HISTORY_MS = 4000;

function tapValue(source: number, tap: number, seconds: number): number {
  const hz = 0.25 * (source + 1);
  const cycles = hz * seconds - tap / 4;
  if (source % 4 === 1) return 2 * Math.abs(((cycles % 1) + 1) % 1 - 0.5) * 2 - 1;
  return Math.sin(2 * Math.PI * cycles) * (source % 3 === 2 ? 1.25 : 1);
}

export class DemoEngine implements BrowserEngine {
  #ms = 0;
  #seconds = 0;
  #tempo = 120;
  // Sources whose four taps stay at given values (for tests that need the
  // widest texts the legend can show).
  readonly held = new Map<number, number[]>();

  set_patch(json: string): boolean {
    const tempo = (JSON.parse(json) as { tempo?: unknown }).tempo;
    if (typeof tempo === 'number') this.#tempo = tempo;
    return true;
  }

  // The values move once per whole frame of 4 ms; no MIDI is sent.
  step(ms: number): Uint8Array {
    const frames = Math.floor((this.#ms + ms) / FRAME_MS) - Math.floor(this.#ms / FRAME_MS);
    for (let k = 0; k < frames; k++) this.#seconds += FRAME_MS / 1000;
    this.#ms += ms;
    return new Uint8Array(0);
  }

  source_values(): Float32Array {
    const values = new Float32Array(4 * SOURCES);
    for (let s = 0; s < SOURCES; s++) {
      const held = this.held.get(s);
      for (let t = 0; t < 4; t++) values[4 * s + t] = held ? held[t] : tapValue(s, t, this.#seconds);
    }
    return values;
  }

  output_values(): Float32Array {
    const values = new Float32Array(OUTPUTS);
    for (let o = 0; o < OUTPUTS; o++) values[o] = 0.5 + 0.5 * tapValue(o % SOURCES, o % 4, this.#seconds);
    return values;
  }

  beat(): number {
    return (this.#seconds * this.#tempo) / 60;
  }

  // A restart starts every source again from its beginning.
  reset(): void {
    this.#seconds = 0;
  }
}

// Web MIDI as the page sees it, with two outputs that take every message.
function demoMidi(): Promise<MIDIAccess> {
  const port = (name: string) => ({ name, send() {} });
  const outputs = new Map([port('Lumerand virtual port'), port('USB MIDI Interface')].map((p) => [p.name, p]));
  return Promise.resolve({ outputs } as unknown as MIDIAccess);
}

// What the browser adapter needs around the demo engine. Its clock starts
// 4 s ahead of the moment the adapter is made, so that the first polls fill
// the scopes' histories; with `still` it stays there, otherwise it runs with
// the page's clock.
export function demoHost(engine: DemoEngine, still: boolean): BrowserHost {
  let made: number | null = null;
  return {
    now() {
      const now = performance.now();
      if (made === null) {
        made = now;
        return 0;
      }
      return HISTORY_MS + (still ? 0 : now - made);
    },
    makeEngine: async (patchJson) => {
      engine.set_patch(patchJson);
      return engine;
    },
    // The demo engine takes every patch.
    check: async () => null,
    requestMIDIAccess: demoMidi,
  };
}
