// The test page's script: imports the loader on demand (as the page does, so
// the build gives it a chunk of its own), starts it without arguments and
// offers the tests and the benchmark two functions on the window.
import { type Call, stateLine } from '../engine-calls';

async function loader() {
  const module = await import('../../src/engine/lumerand');
  await module.default();
  return module;
}

declare global {
  interface Window {
    lumerandStart: () => Promise<string>;
    lumerandRun: (patchJson: string | null, calls: Call[]) => Promise<string[]>;
    lumerandBench: (patchJson: string, calls: number) => Promise<number>;
  }
}

// Starts the loader; answers "ok" or the start-up's error text.
window.lumerandStart = async () => {
  try {
    await loader();
    return 'ok';
  } catch (error) {
    return `failed: ${error instanceof Error ? error.message : String(error)}`;
  }
};

// The state line after each call; patchJson null runs the default patch.
window.lumerandRun = async (patchJson, calls) => {
  const { WasmEngine } = await loader();
  const engine = new WasmEngine(patchJson ?? WasmEngine.default_patch());
  try {
    return calls.map((call) => {
      const bytes = call === 'reset' ? (engine.reset(), new Uint8Array()) : engine.step(call.ms, call.tempo);
      return stateLine(bytes, engine.source_values(), engine.output_values(), engine.beat());
    });
  } finally {
    engine.free();
  }
};

// Nanoseconds per call of step(4) with the taps and outputs read, over
// `calls` calls after a warm-up of the same length.
window.lumerandBench = async (patchJson, calls) => {
  const { WasmEngine } = await loader();
  const engine = new WasmEngine(patchJson);
  let sink = 0;
  const work = (count: number) => {
    for (let i = 0; i < count; i++) {
      sink += engine.step(4, 0).length;
      sink += engine.source_values()[0];
      sink += engine.output_values()[0];
    }
  };
  try {
    work(calls);
    const start = performance.now();
    work(calls);
    const elapsed = performance.now() - start;
    if (Number.isNaN(sink)) throw new Error('unreachable');
    return (elapsed * 1e6) / calls;
  } finally {
    engine.free();
  }
};
