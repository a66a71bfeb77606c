// The live store: readouts into values and histories, the start-up order of
// the engine adapter, and the port lists and choices.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type * as LiveModule from './live.svelte';

// Each test loads the store modules afresh, which is slow while the machine is busy.
vi.setConfig({ testTimeout: 30_000, hookTimeout: 30_000 });
import type { EngineAdapter, LiveReadout } from './engineAdapter';
import type { Patch } from './types';

let live: typeof LiveModule;

beforeEach(async () => {
  vi.resetModules();
  live = await import('./live.svelte');
});

afterEach(() => vi.unstubAllGlobals());

// A trace of `frames` frames whose value at frame f, column c is f * 1000 + c.
function trace(frames: number): Float32Array {
  const t = new Float32Array(frames * 128);
  for (let f = 0; f < frames; f++) for (let c = 0; c < 128; c++) t[f * 128 + c] = f * 1000 + c;
  return t;
}

const readout = (extra: Partial<LiveReadout> = {}): LiveReadout => ({
  sources: Array.from({ length: 64 }, (_, i) => i / 100),
  outputs: Array.from({ length: 64 }, (_, i) => i / 64),
  trace: [],
  beat: 2.5,
  ...extra,
});

describe('a readout', () => {
  it('sets the values, and an empty trace leaves every history alone', () => {
    const { liveStore, tapTraces, outputTraces, applyReadout } = live;
    expect(liveStore.beat).toBeNull();
    applyReadout(readout({ clock: 120, clock_playing: true, cv_inputs: [0.1, -0.2] }));
    expect(liveStore.taps[2]).toEqual([0.08, 0.09, 0.1, 0.11]);
    expect(liveStore.sources[2]).toBe(0.08);
    expect(liveStore.outputs[63]).toBe(63 / 64);
    expect([liveStore.clock, liveStore.clockPlaying, liveStore.cvInputs, liveStore.beat, liveStore.frame]).toEqual([
      120, true, [0.1, -0.2], 2.5, 1,
    ]);
    expect(tapTraces.flat().every((h) => h.every((v) => v === 0))).toBe(true);
    expect(outputTraces.every((h) => h.every((v) => v === 0))).toBe(true);
  });

  it('treats missing keys and nulls as zeros, absent clock as none', () => {
    const { liveStore, applyReadout } = live;
    applyReadout(readout({ clock: 100, clock_playing: true }));
    applyReadout({ sources: [null, 0.5], trace: [1, 2, 3] } as LiveReadout);
    expect(liveStore.taps[0]).toEqual([0, 0.5, 0, 0]);
    expect(liveStore.outputs.every((v) => v === 0)).toBe(true);
    expect([liveStore.clock, liveStore.clockPlaying, liveStore.cvInputs, liveStore.beat]).toEqual([null, false, [], null]);
    expect(liveStore.frame).toBe(2);
  });

  it.each([
    [3, 3],
    [1500, 1000],
  ])('with %i trace frames shifts each history by %i and puts the newest last', (frames, shifted) => {
    const { tapTraces, outputTraces, sourceTraces, applyReadout } = live;
    applyReadout(readout({ trace: trace(2) }));
    applyReadout(readout({ trace: trace(frames) }));
    const last = frames - 1;
    expect(tapTraces[3][2][999]).toBe(last * 1000 + 14);
    expect(outputTraces[5][999]).toBe(last * 1000 + 69);
    expect(sourceTraces[1][999]).toBe(last * 1000 + 4);
    expect(tapTraces[3][2][1000 - shifted]).toBe((frames - shifted) * 1000 + 14);
    if (shifted < 1000) {
      // The two frames of the first readout sit just before the new ones.
      expect(outputTraces[5][999 - shifted]).toBe(1000 + 69);
      expect(outputTraces[5][998 - shifted]).toBe(69);
      expect(outputTraces[5][997 - shifted]).toBe(0);
    }
  });
});

function fakeAdapter(log: string[], overrides: Partial<EngineAdapter> = {}): EngineAdapter {
  return {
    state: { output: 'Port A', input: null },
    host: 'desktop',
    setPatch: async (json: string) => (log.push(`setPatch ${(JSON.parse(json) as Patch).tempo}`), null),
    restart: () => log.push('restart'),
    poll: async () => (log.push('poll'), readout({ trace: trace(1) })),
    listOutputs: async () => (log.push('listOutputs'), ['Port A', 'Port B']),
    choose: async (name) => void log.push(`choose ${name}`),
    listInputs: async () => (log.push('listInputs'), ['In 1']),
    chooseInput: async (name) => void log.push(`chooseInput ${name}`),
    ...overrides,
  };
}

describe('startEngine', () => {
  let frames: (() => void)[];
  beforeEach(() => {
    frames = [];
    vi.stubGlobal('requestAnimationFrame', (f: () => void) => frames.push(f));
  });
  const runFrame = async () => {
    frames.shift()!();
    await new Promise((r) => setTimeout(r, 0));
  };
  const patch = { sources: [], routes: [], outputs: [], tempo: 99 } as unknown as Patch;

  it('makes the adapter, sends the patch, lists ports, then polls once per frame', async () => {
    const log: string[] = [];
    live.sendPatch(patch); // no adapter yet: nothing
    await live.startEngine(patch, async () => (log.push('make'), fakeAdapter(log)));
    // The patch sent is the page's as it is once the adapter is there.
    expect(log).toEqual(['make', 'setPatch 120', 'listOutputs', 'listInputs']);
    expect(live.midiStore).toEqual({
      outputs: ['Port A', 'Port B'],
      chosen: 'Port A',
      outputError: null,
      inputError: null,
      outputRefused: null,
      inputRefused: null,
      inputs: ['In 1'],
      input: null,
      error: '',
    });
    expect(frames).toHaveLength(1);
    await runFrame();
    await runFrame();
    expect(log.filter((l) => l === 'poll')).toHaveLength(2);
    expect(live.liveStore.frame).toBe(2);
    live.restartEngine();
    expect(live.liveStore.restarts).toBe(1);
  });

  it.each(['desktop', 'browser'] as const)(
    'polls on the %s when the ports cannot be listed, and says why until a listing succeeds',
    async (host) => {
      let refusing = true;
      const listOutputs = async (): Promise<string[]> => {
        if (refusing) throw 'MIDI is not available: no sequencer';
        return ['Port A'];
      };
      const log: string[] = [];
      await live.startEngine(patch, async () => fakeAdapter(log, { listOutputs, host }));
      expect(live.midiStore.error).toBe('MIDI is not available: no sequencer');
      expect(live.midiStore.outputs).toEqual([]);
      await runFrame();
      expect(log).toContain('poll');
      expect(live.liveStore.frame).toBe(1);
      refusing = false;
      await live.refreshMidi();
      expect([live.midiStore.outputs, live.midiStore.error]).toEqual([['Port A'], '']);
    },
  );

  it('in a browser polls while the port listing waits for a permission prompt, and says it waits', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      let answer: (names: string[]) => void = () => {};
      const listOutputs = () => new Promise<string[]>((resolve) => (answer = resolve));
      const log: string[] = [];
      const started = live.startEngine(patch, async () => fakeAdapter(log, { listOutputs, host: 'browser' }));
      await vi.waitFor(() => expect(frames).toHaveLength(1));
      expect(live.midiStore.error).toBe('');
      frames.shift()!();
      await vi.waitFor(() => expect(live.liveStore.frame).toBe(1));
      vi.advanceTimersByTime(300);
      expect(live.midiStore.error).toBe(live.MIDI_WAITING);
      answer(['Web port']);
      await started;
      expect([live.midiStore.outputs, live.midiStore.error]).toEqual([['Web port'], '']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('sends an edit made while the adapter is being made once it is there', async () => {
    const { patchStore } = await import('./patch.svelte');
    const sent: string[] = [];
    const stop = live.followPatch();
    let made: (adapter: EngineAdapter) => void = () => {};
    const started = live.startEngine(patch, () => new Promise<EngineAdapter>((resolve) => (made = resolve)));
    patchStore.tempo = 177;
    await new Promise((r) => setTimeout(r, 0));
    made(fakeAdapter([], { setPatch: async (json) => (sent.push(json), null) }));
    await started;
    stop();
    expect(sent.map((json) => (JSON.parse(json) as Patch).tempo)).toEqual([177]);
  });

  it('shows the engine\'s refusal of the newest patch sent, and clears it when one is taken', async () => {
    const { patchStore } = await import('./patch.svelte');
    const answers: ((error: string | null) => void)[] = [];
    const stop = live.followPatch();
    await live.startEngine(patch, async () =>
      fakeAdapter([], { setPatch: () => new Promise<string | null>((resolve) => answers.push(resolve)) }),
    );
    patchStore.tempo = 150;
    await new Promise((r) => setTimeout(r, 0));
    expect(answers).toHaveLength(2);
    // The newest send's answer is the one shown, whatever order they come in.
    answers[1]('missing field `cc` at line 1 column 9');
    answers[0](null);
    await new Promise((r) => setTimeout(r, 0));
    expect(live.patchAnswer.error).toBe('missing field `cc` at line 1 column 9');
    patchStore.tempo = 151;
    await new Promise((r) => setTimeout(r, 0));
    answers[2](null);
    await new Promise((r) => setTimeout(r, 0));
    expect(live.patchAnswer.error).toBe('');
    stop();
  });

  it('ends polling at a failed poll and keeps the last values', async () => {
    let polls = 0;
    const poll = async () => {
      if (++polls > 1) throw new Error('gone');
      return readout();
    };
    await live.startEngine(patch, async () => fakeAdapter([], { poll }));
    await runFrame();
    await runFrame();
    expect(frames).toHaveLength(0);
    expect(live.liveStore.beat).toBe(2.5);
  });

  it('makes no poll while the page is hidden and polls at once when it shows', async () => {
    let hidden = false;
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
    try {
      const log: string[] = [];
      await live.startEngine(patch, async () => fakeAdapter(log));
      await runFrame();
      expect(log.filter((l) => l === 'poll')).toHaveLength(1);
      // Hidden while a frame is pending: the frame polls nothing and asks for no other.
      hidden = true;
      await runFrame();
      expect(frames).toHaveLength(0);
      // Hidden right after a poll: no frame is asked for at all.
      document.dispatchEvent(new Event('visibilitychange'));
      expect(log.filter((l) => l === 'poll')).toHaveLength(1);
      hidden = false;
      document.dispatchEvent(new Event('visibilitychange'));
      await new Promise((r) => setTimeout(r, 0));
      expect(log.filter((l) => l === 'poll')).toHaveLength(2);
      expect(frames).toHaveLength(1);
      hidden = true;
      await runFrame();
      expect(frames).toHaveLength(0);
      expect(live.liveStore.frame).toBe(2);
    } finally {
      delete (document as { hidden?: boolean }).hidden;
    }
  });

  it('makes no poll while nothing that shows live values can be seen, and polls at once when something can', async () => {
        let seen = true;
    live.setLiveSeen(() => seen);
    const log: string[] = [];
    await live.startEngine(patch, async () => fakeAdapter(log));
    await runFrame();
    seen = false; // a dialog covers every live view
    await runFrame();
    expect(frames).toHaveLength(0);
    live.liveSeenAgain(); // still covered: nothing
    expect(log.filter((l) => l === 'poll')).toHaveLength(1);
    seen = true;
    live.liveSeenAgain();
    await new Promise((r) => setTimeout(r, 0));
    expect(log.filter((l) => l === 'poll')).toHaveLength(2);
    expect(frames).toHaveLength(1);
  });

  it('keeps polling under a covering dialog in a plain browser, where the poll steps the engine', async () => {
        live.setLiveSeen(() => false); // a dialog covers every live view
    const log: string[] = [];
    await live.startEngine(patch, async () => fakeAdapter(log, { host: 'browser' }));
    await runFrame();
    await runFrame();
    expect(log.filter((l) => l === 'poll')).toHaveLength(2);
    expect(frames).toHaveLength(1);
  });

  it('keeps the previous port and why the choice failed, until a choice is taken', async () => {
    const choose = async (name: string | null) => {
      if (name === 'Broken') throw 'could not open';
    };
    const chooseInput = async (name: string | null) => {
      if (name === 'Broken in') throw 'no JACK server';
    };
    await live.startEngine(patch, async () => fakeAdapter([], { choose, chooseInput }));
    await live.chooseMidiOutput('Port B');
    await expect(live.chooseMidiOutput('Broken')).rejects.toBe('could not open');
    await expect(live.chooseMidiInput('Broken in')).rejects.toBe('no JACK server');
    expect([live.midiStore.chosen, live.midiStore.outputRefused, live.midiStore.inputRefused]).toEqual([
      'Port B',
      'could not open',
      'no JACK server',
    ]);
    await live.chooseMidiOutput('Port B');
    await live.chooseMidiInput(null);
    expect([live.midiStore.input, live.midiStore.outputRefused, live.midiStore.inputRefused]).toEqual([null, null, null]);
  });

  it('sends the whole patch on every change once the adapter exists', async () => {
    const { patchStore, plainPatch } = await import('./patch.svelte');
    const sent: number[] = [];
    let last = '';
    const stop = live.followPatch();
    await live.startEngine(patch, async () =>
      fakeAdapter([], {
        setPatch: async (json) => {
          const p = JSON.parse(json) as Patch;
          sent.push(p.sources[0]?.depth ?? p.tempo);
          last = json;
          return null;
        },
      }),
    );
    patchStore.sources[0].depth = 0.25;
    await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
    patchStore.sources[0].depth = 0.5;
    await new Promise((r) => setTimeout(r, 0));
    // The engine gets the very text of the whole patch.
    expect(last).toBe(JSON.stringify(plainPatch()));
    stop();
    patchStore.sources[0].depth = 0.75;
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual([1, 0.25, 0.5]);
  });
});

// A lost device: the desktop's readouts count every change of the interface's
// status and every MIDI port lost or reopened; a new count reads the
// interface and the ports' state again.
describe('lost and reopened devices', () => {
  let frames: (() => void)[];
  beforeEach(() => {
    frames = [];
    vi.stubGlobal('requestAnimationFrame', (f: () => void) => frames.push(f));
  });
  const settle = () => new Promise((r) => setTimeout(r, 0));
  const runFrame = async () => {
    frames.shift()!();
    await settle();
  };
  const patch = { sources: [], routes: [], outputs: [], tempo: 99 } as unknown as Patch;
  const lost = 'The JACK server stopped, so \u201cmidi-monitor:input\u201d is no longer connected';

  const running = (running: boolean) => ({
    config: { device: 'system', input: null, profile: 'es8', es5: null, es10: null, clock: null },
    status: { running, error: running ? null : 'The JACK server stopped', sampleRate: 48000, outputs: 16, inputs: 16 },
    devices: [],
    ports: [],
    inputs: [],
  });

  // A program whose readouts carry `devices` and whose interface and port
  // state the test changes; it logs what the page asks.
  async function start(counts: (number | undefined)[], overrides: Partial<EngineAdapter> = {}) {
    const program = {
      log: [] as string[],
      interfaceRunning: true,
      outputError: null as string | null,
      count: 0,
      // While set, each reading of the ports waits until the test lets it go.
      held: [] as (() => void)[],
      hold: false,
    };
    const iface = await import('./interface.svelte');
    iface.connectInterface({
      desktop: true,
      call: async <T,>(command: string) => {
        program.log.push(command);
        return running(program.interfaceRunning) as T;
      },
    });
    await live.startEngine(patch, async () =>
      fakeAdapter([], {
        poll: async () => readout({ devices: counts[Math.min(program.count++, counts.length - 1)] }),
        readState: async () => {
          program.log.push('engine_state');
          if (program.hold) await new Promise<void>((go) => program.held.push(go));
          return { output: 'midi-monitor:input', input: null, outputError: program.outputError, inputError: null };
        },
        ...overrides,
      }),
    );
    return { program, iface };
  }

  it('reads the interface and the ports again on each new count, and never for the same count', async () => {
    const { program, iface } = await start([7, 7, 7, 8, 8]);
    await runFrame(); // the first count is news: the page may have read before the program published
    expect(program.log.sort()).toEqual(['engine_state', 'interface_info']);
    expect(iface.interfaceStore.info?.status.running).toBe(true);
    program.log = [];
    await runFrame();
    await runFrame();
    expect(program.log).toEqual([]);
    // The server stops: the interface stops and the output is lost.
    program.interfaceRunning = false;
    program.outputError = lost;
    await runFrame();
    expect(program.log.sort()).toEqual(['engine_state', 'interface_info']);
    expect(iface.interfaceStore.info?.status).toMatchObject({ running: false, error: 'The JACK server stopped' });
    expect(live.midiStore.outputError).toBe(lost);
    // The names are the engine's, which keeps the lost port's.
    expect([live.midiStore.chosen, live.midiStore.input]).toEqual(['midi-monitor:input', null]);
    program.log = [];
    await runFrame();
    expect(program.log).toEqual([]);
  });

  it('reads once more when the count moves during a reading, not once per count', async () => {
    const { program } = await start([1, 2, 3, 4]);
    program.hold = true;
    for (let i = 0; i < 4; i++) await runFrame(); // counts 1 to 4 while the first reading waits
    expect(program.log.filter((c) => c === 'engine_state')).toHaveLength(1);
    program.held.shift()!();
    await settle();
    expect(program.log.filter((c) => c === 'engine_state')).toHaveLength(2);
    program.held.shift()!();
    await settle();
    await runFrame(); // count 4 again
    expect(program.log.sort()).toEqual(['engine_state', 'engine_state', 'interface_info', 'interface_info']);
    expect(program.held).toHaveLength(0);
  });

  it('reads nothing in a plain browser, whose readouts carry no count', async () => {
    const { program } = await start([undefined]);
    await runFrame();
    await runFrame();
    expect(program.log).toEqual([]);
  });

  it('opens a lost port again by choosing its name, which clears the error', async () => {
    const { program } = await start([3]);
    program.outputError = lost;
    await runFrame();
    expect(live.midiStore.outputError).toBe(lost);
    live.midiStore.inputError = 'lost too';
    await live.chooseMidiOutput('Port A');
    await live.chooseMidiInput('In 1');
    expect([live.midiStore.chosen, live.midiStore.outputError, live.midiStore.input, live.midiStore.inputError]).toEqual([
      'Port A',
      null,
      'In 1',
      null,
    ]);
  });

  it('keeps the error when opening the port again fails', async () => {
    const { program } = await start([3], {
      choose: async () => {
        throw 'midi-monitor:input isn\'t connected';
      },
    });
    program.outputError = lost;
    await runFrame();
    await expect(live.chooseMidiOutput('midi-monitor:input')).rejects.toBe("midi-monitor:input isn't connected");
    expect([live.midiStore.chosen, live.midiStore.outputError]).toEqual(['midi-monitor:input', lost]);
  });

  it('goes on polling under a covering dialog while a view watches the devices', async () => {
    let seen = true;
    live.setLiveSeen(() => seen);
    const { program } = await start([1, 1, 2]);
    await runFrame();
    seen = false; // the CV interface dialog covers every live view
    await runFrame();
    expect(frames).toHaveLength(0);
    const stop = live.watchDevices();
    await settle();
    expect(frames).toHaveLength(1); // polled at once, and asks for the next frame
    program.log = [];
    await runFrame();
    expect(program.log.sort()).toEqual(['engine_state', 'interface_info']);
    stop();
    stop(); // a second stop changes nothing
    await runFrame();
    expect(frames).toHaveLength(0);
  });
});

