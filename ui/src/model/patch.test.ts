// The patch store: the patches the page starts from, migration of stored
// patches, the undo history with its coalescing, the stored text, and the
// slot edits.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type * as PatchModule from './patch.svelte';
import type { Patch } from './types';
import { engineReader } from '../../e2e/support/engine-reader';

// Each test loads the store modules afresh, which is slow while the machine is busy.
vi.setConfig({ testTimeout: 30_000, hookTimeout: 30_000 });

const KEY = 'vantorell.lumerand.patch';
let clock = 0;

// A fresh page: the store module is loaded again, reading storage as it is.
async function freshStore(stored?: string | null): Promise<typeof PatchModule> {
  localStorage.clear();
  if (stored !== undefined && stored !== null) localStorage.setItem(KEY, stored);
  vi.resetModules();
  return import('./patch.svelte');
}

beforeEach(() => {
  clock = 10_000;
  vi.spyOn(performance, 'now').mockImplementation(() => clock);
});

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe('starting patches', () => {
  it('starts with the Starter patch when nothing is stored', async () => {
    const { patchStore, visibleSources, visibleOutputs } = await freshStore();
    expect(patchStore.sources).toHaveLength(16);
    expect(patchStore.outputs).toHaveLength(64);
    expect(patchStore.sources.map((s) => s.enabled).filter(Boolean)).toHaveLength(2);
    expect(patchStore.sources.slice(0, 8).map((s) => s.shape)).toEqual([
      { kind: 'sine' }, { kind: 'triangle' }, { kind: 'saw' }, { kind: 'square' },
      { kind: 'smoothRandom' }, { kind: 'sampleHold' }, { kind: 'morph' }, { kind: 'field' },
    ]);
    expect(patchStore.sources[7].rate).toEqual({ mode: 'free', hz: 2 });
    expect(patchStore.outputs.slice(0, 3).map((o) => [o.enabled, o.cc])).toEqual([[true, 16], [true, 17], [false, 18]]);
    expect(patchStore.routes[7]).toEqual({ from: 7, tap: 0, to: 'output', index: 7, amount: 1 });
    expect(patchStore.tempo).toBe(120);
    expect(visibleSources()).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    expect(visibleOutputs()).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
  });

  it('writes records with every field, in the patch format order', async () => {
    const { defaultOutput, newSource, emptyPatch, sineTable } = await freshStore();
    expect(Object.keys(defaultOutput(3))).toEqual([
      'enabled', 'channel', 'cc', 'fine', 'message', 'bipolar', 'offset', 'dest', 'signal', 'volts',
      'threshold', 'gateVolts', 'quantize',
    ]);
    expect(JSON.stringify(newSource({ kind: 'morph' }, 0.5, true))).toBe(
      '{"enabled":true,"shape":{"kind":"morph"},"rate":{"mode":"free","hz":0.5},"phase":0,"a":0,"b":0.5,' +
        '"spread":1,"depth":1,"offset":0,"unipolar":false,"smooth":0,"rough":0,"bits":0}',
    );
    const empty = emptyPatch();
    expect(empty.sources.some((s) => s.enabled) || empty.outputs.some((o) => o.enabled)).toBe(false);
    expect(empty.routes).toHaveLength(8);
    expect(sineTable()[16]).toBe(1);
  });
});

describe('stored patches', () => {
  const starterLike = (change: (p: Record<string, any>) => void): string => {
    const p: Record<string, any> = {
      sources: [{ enabled: true, shape: { kind: 'sine' }, rate: { mode: 'free', hz: 1 } }],
      routes: [],
      outputs: [],
      tempo: 120,
    };
    change(p);
    return JSON.stringify(p);
  };

  // Stored patches the engine's reader refuses, each with the reader's
  // error text: the page starts with the Starter patch and says why, and
  // keeps the stored text until the next commit.
  const source = { shape: { kind: 'sine' }, rate: { mode: 'free', hz: 1 } };
  const refused: [string, string, string][] = [
    ['not JSON', '{"sources":', 'EOF while parsing a value at line 1 column 11'],
    ['the empty text', '', 'EOF while parsing a value at line 1 column 0'],
    ['JSON null', 'null', 'invalid type: null, expected struct Patch at line 1 column 4'],
    ['a number', '42', 'invalid type: integer `42`, expected struct Patch at line 1 column 2'],
    ['an empty object', '{}', 'missing field `sources` at line 1 column '],
    ['sources that are not a list', '{"sources":{"0":1},"routes":[],"outputs":[]}', 'invalid type: map, expected a sequence'],
    ['no outputs list', JSON.stringify({ sources: [source] }), 'missing field `outputs`'],
    ['an unknown kind', starterLike((p) => (p.sources[0].shape = { kind: 'sinus' })), 'unknown variant `sinus`, expected one of `sine`'],
    ['a rate that is text', starterLike((p) => (p.sources[0].rate.hz = 'fast')), 'invalid type: string "fast", expected f32'],
    ['a source that is text', starterLike((p) => p.sources.push('not a source')), 'invalid type: string "not a source", expected struct Source'],
    ['a value out of its range', starterLike((p) => (p.outputs = [{ cc: 256 }])), 'invalid value: integer `256`, expected u8'],
    ['an output whose dest is null', starterLike((p) => (p.outputs = [{ cc: 1, dest: null }])), 'invalid type: null, expected internally tagged enum Dest'],
  ];

  it.each(refused)('replaces %s with the Starter patch and says why', async (_case, text, error) => {
    const { patchStore, starterPatch, checkStoredPatch, startNote, undoState, patchText } = await freshStore(text);
    await checkStoredPatch(await engineReader());
    expect(JSON.parse(patchText())).toEqual(starterPatch());
    expect(startNote.text).toContain(`The last patch couldn't be read (${error}`);
    expect(startNote.text).toMatch(/\), so Lumerand started with the Starter patch\.$/);
    expect(localStorage.getItem(KEY)).toBe(text);
    expect(undoState.canUndo).toBe(false);
    patchStore.tempo = 99;
    const { commit } = await import('./patch.svelte');
    commit();
    expect(JSON.parse(localStorage.getItem(KEY)!).tempo).toBe(99);
  });

  it.each([
    ['nothing stored', null],
    ['an empty source list', '{"sources":[],"routes":[],"outputs":[]}'],
  ])('starts with the Starter patch and no note for %s', async (_case, text) => {
    const { patchText, starterPatch, checkStoredPatch, startNote } = await freshStore(text);
    await checkStoredPatch(await engineReader());
    expect(patchText()).toBe(JSON.stringify(starterPatch()));
    expect(startNote.text).toBe('');
  });

  it('keeps a stored patch that the reader takes, and asks the reader once', async () => {
    const text = starterLike((p) => (p.tempo = 133));
    const { patchStore, checkStoredPatch, startNote, patchText } = await freshStore(text);
    const reader = await engineReader();
    const asked: string[] = [];
    const gate = (json: string) => (asked.push(json), reader(json));
    await checkStoredPatch(gate);
    await checkStoredPatch(gate);
    expect([patchStore.tempo, startNote.text, asked]).toEqual([133, '', [patchText()]]);
  });

  it.each([
    [0.4, 120],
    [12.6, 20],
    [412, 300],
    [99.5, 100],
    [null, 120],
    ['fast', 120],
    [undefined, 120],
    [1e300, 300],
  ])('migrates a stored tempo of %j to %j', async (tempo, expected) => {
    const { patchStore } = await freshStore(starterLike((p) => (p.tempo = tempo)));
    expect(patchStore.tempo).toBe(expected);
  });

  it('migrates old shapes, controls and routes, and fills the slots', async () => {
    const text = starterLike((p) => {
      p.sources = [
        { shape: { kind: 'sawDown' }, rate: { mode: 'free', hz: 1 }, depth: 0.8 },
        { shape: { kind: 'sawUp' }, rate: { mode: 'free', hz: 1 }, skew: 0.3 },
        { shape: { kind: 'chaos', system: 'lorenz', speed: 3 }, rate: { mode: 'sync', beats: 4 } },
        { shape: { kind: 'mystery' }, rate: { mode: 'free', hz: 1 }, a: 0.9 },
        { shape: { kind: 'field', motion: 'rain' }, rate: { mode: 'free', hz: 1 } },
        { shape: { kind: 'sawDown' }, rate: { mode: 'free', hz: 1 } },
      ];
      p.routes = [
        { from: 0, to: 'output', index: 63, amount: 1 },
        { from: 1, tap: 2, to: 'source', index: 0, param: 'skew', amount: 0.5 },
        { from: 0, tap: 0, to: 'output', index: 70, amount: 1 },
        { from: 16, tap: 0, to: 'output', index: 0, amount: 1 },
        { from: 0, tap: 0, to: 'source', index: 16, param: 'a', amount: 1 },
      ];
      p.outputs = [{ cc: 99, message: 'bend' }];
    });
    const { patchStore, offSource, defaultOutput } = await freshStore(text);
    const [down, up, chaos, mystery, field, downNoDepth] = patchStore.sources;
    expect([down.shape, down.depth, down.a, down.b]).toEqual([{ kind: 'saw' }, -0.8, 0.5, 0]);
    expect([up.shape, up.a, 'skew' in up, up.spread, up.bits]).toEqual([{ kind: 'saw' }, 0.3, false, 1, 0]);
    expect([chaos.shape, chaos.a, chaos.b]).toEqual([{ kind: 'lorenz' }, 0.6, 0.5]);
    expect([mystery.a, mystery.b]).toEqual([0.9, 0]);
    expect([field.a, field.b]).toEqual([0.6, 0.4]);
    expect(downNoDepth.depth).toBe(-1);
    // Keys left out take the engine's values for them.
    expect(mystery).toMatchObject({ enabled: true, phase: 0, depth: 1, offset: 0, unipolar: false, smooth: 0, rough: 0 });
    expect(down.enabled).toBe(true);
    expect(patchStore.sources).toHaveLength(16);
    expect(patchStore.sources[15]).toEqual(offSource(15));
    expect(patchStore.routes).toEqual([
      { from: 0, tap: 0, to: 'output', index: 63, amount: 1 },
      { from: 1, tap: 2, to: 'source', index: 0, param: 'a', amount: 0.5 },
    ]);
    expect(patchStore.outputs).toHaveLength(64);
    expect(patchStore.outputs[0]).toEqual({ ...defaultOutput(0), cc: 99, message: 'bend' });
    expect(patchStore.outputs[1]).toEqual(defaultOutput(1));
  });

  // What the reader refuses is left for it to refuse: the migration mends
  // nothing beyond older forms.
  it('leaves what is not an older form as it is', async () => {
    const text = starterLike((p) => {
      p.sources = ['not a source', { shape: { kind: 'sine' }, rate: { mode: 'free', hz: 'fast' }, a: 'high', bits: -1 }];
      p.routes = [7, { from: 'x', tap: 0, to: 'elsewhere', index: 0, amount: 1 }, { from: 0, to: 'output', index: 1 }];
      p.outputs = [null, { cc: 3, dest: null }];
    });
    const { patchStore } = await freshStore(text);
    const [junk, textRate] = patchStore.sources as unknown[];
    expect(junk).toBe('not a source');
    expect(textRate).toMatchObject({ rate: { mode: 'free', hz: 'fast' }, a: 'high', bits: -1 });
    expect(patchStore.routes).toEqual([
      7,
      { from: 'x', tap: 0, to: 'elsewhere', index: 0, amount: 1 },
      { from: 0, tap: 0, to: 'output', index: 1 },
    ]);
    expect(patchStore.outputs[0]).toBeNull();
    expect(patchStore.outputs[1]).toMatchObject({ cc: 3, dest: null, channel: 0 });
  });

  it('reads an absent route list as an empty one, as the engine does', async () => {
    const { patchStore, checkStoredPatch, startNote } = await freshStore(JSON.stringify({ sources: [source], outputs: [], tempo: 91 }));
    await checkStoredPatch(await engineReader());
    expect([patchStore.routes, patchStore.tempo, startNote.text]).toEqual([[], 91, '']);
  });

  it('cuts more than 16 sources', async () => {
    const many = Array.from({ length: 20 }, () => ({ shape: { kind: 'sine' }, rate: { mode: 'free', hz: 1 } }));
    const { patchStore } = await freshStore(starterLike((p) => (p.sources = many)));
    expect(patchStore.sources).toHaveLength(16);
  });

  it('starts even when storage refuses every read and write', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('refused');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const { patchStore, commit, undo, undoState } = await freshStore();
    expect(patchStore.tempo).toBe(120);
    patchStore.tempo = 90;
    commit();
    expect(undoState.canUndo).toBe(true);
    undo();
    expect(patchStore.tempo).toBe(120);
  });
});

describe('undo history', () => {
  let store: typeof PatchModule;
  beforeEach(async () => {
    store = await freshStore();
  });
  const edit = (tempo: number, after: number) => {
    clock += after;
    store.patchStore.tempo = tempo;
    store.commit();
  };
  const undoAll = () => {
    let steps = 0;
    while (store.undoState.canUndo) {
      store.undo();
      steps++;
    }
    return steps;
  };

  it('stores every commit and makes the first one its own step however soon it comes', () => {
    edit(100, 1);
    expect(JSON.parse(localStorage.getItem(KEY)!).tempo).toBe(100);
    expect(store.undoState).toEqual({ canUndo: true, canRedo: false });
    store.undo();
    expect(store.patchStore.tempo).toBe(120);
    expect(JSON.parse(localStorage.getItem(KEY)!).tempo).toBe(120);
    expect(store.undoState).toEqual({ canUndo: false, canRedo: true });
    store.redo();
    expect(store.patchStore.tempo).toBe(100);
  });

  it.each([
    ['two commits 300 ms apart', [300, 300], 1],
    ['two commits 700 ms apart', [700, 700], 2],
    ['ten commits 500 ms apart', Array(10).fill(500), 1],
    ['commits 599 and 600 ms apart', [700, 599, 600], 2],
  ])('%s make %i undo steps', (_case, gaps, steps) => {
    (gaps as number[]).forEach((gap, i) => edit(100 + i, gap));
    expect(undoAll()).toBe(steps);
    expect(store.patchStore.tempo).toBe(120);
  });

  it('keeps 200 snapshots after 250 separate commits', () => {
    for (let i = 0; i < 250; i++) edit(21 + i, 1000);
    expect(undoAll()).toBe(199);
    expect(store.patchStore.tempo).toBe(21 + 50);
  });

  it('writes an unchanged commit to storage but keeps redo', () => {
    edit(100, 1000);
    edit(110, 1000);
    store.undo();
    localStorage.removeItem(KEY);
    clock += 1000;
    store.commit();
    expect(localStorage.getItem(KEY)).not.toBeNull();
    expect(store.undoState.canRedo).toBe(true);
  });

  it('drops redo at a new edit and never coalesces into a restored snapshot', () => {
    edit(100, 1000);
    edit(110, 1000);
    store.undo();
    edit(130, 10); // within 600 ms of the last commit, but undo reset its time
    expect(store.undoState.canRedo).toBe(false);
    store.undo();
    expect(store.patchStore.tempo).toBe(100);
  });

  it('makes a new patch one undo step', () => {
    store.patchStore.sources[0].depth = 0.5;
    store.commit();
    clock += 1000;
    store.startNewPatch('empty');
    expect(store.patchStore.sources[0].enabled).toBe(false);
    store.undo();
    expect(store.patchStore.sources[0]).toMatchObject({ enabled: true, depth: 0.5 });
  });
});

describe('stored text', () => {
  type Step = (p: Patch, store: typeof PatchModule) => void;

  // Each step is committed after a first commit has written out every record,
  // so a record whose change went unseen would store its old text.
  it.each<[string, Step[]]>([
    ['a source\'s rate', [(p) => (p.sources[3].rate.hz = 7)]],
    [
      'an entry of a drawn table',
      [
        (p, s) => (p.sources[2].shape = { kind: 'drawn', table: s.sineTable() }),
        (p) => (p.sources[2].shape.table![5] = 0.25),
      ],
    ],
    ['the last output\'s range', [(p) => (p.outputs[63].volts[1] = 2)]],
    ['an output\'s scale', [(p) => (p.outputs[9].quantize = { scale: 'major', root: 2 }), (p) => (p.outputs[9].quantize!.root = 5)]],
    ['a whole source', [(p, s) => (p.sources[0] = s.offSource(0))]],
    ['a route added, then its amount', [(p) => p.routes.push({ from: 1, tap: 3, to: 'source', index: 0, param: 'b', amount: 1 }), (p) => (p.routes[8].amount = -0.5)]],
    ['the route list replaced', [(p) => (p.routes = [])]],
    ['every list replaced, then a source in the new list', [(_, s) => s.startNewPatch('empty'), (p) => (p.sources[1].depth = 0.2)]],
    ['a key added and removed', [(p) => (p.sources[7].shape.motion = 'rain'), (p) => delete p.sources[7].shape.motion]],
    ['the tempo', [(p) => (p.tempo = 90)]],
    ['an output list of another length', [(p) => p.outputs.pop(), (p) => (p.outputs[0].cc = 1)]],
    ['an undo, then an edit', [(p) => (p.sources[5].phase = 0.5), (_, s) => s.undo(), (p) => (p.sources[5].depth = 0.5)]],
  ])('follows %s', async (_case, steps) => {
    const store = await freshStore();
    store.commit();
    for (const step of steps) {
      clock += 1000;
      step(store.patchStore, store);
      store.commit();
      expect(localStorage.getItem(KEY)).toBe(JSON.stringify(store.patchStore));
    }
  });

  it('keeps the stored patch\'s key order and keys the page does not know', async () => {
    const text = '{"tempo":90,"name":"x","sources":[{"shape":{"kind":"sine"},"rate":{"mode":"free","hz":1}}],"routes":[],"outputs":[]}';
    const store = await freshStore(text);
    store.patchStore.sources[0].depth = 0.5;
    store.commit();
    const stored = localStorage.getItem(KEY)!;
    expect(stored.startsWith('{"tempo":90,"name":"x","sources":[')).toBe(true);
    expect(stored).toBe(JSON.stringify(store.patchStore));
  });
});

describe('slot edits', () => {
  let store: typeof PatchModule;
  beforeEach(async () => {
    store = await freshStore();
    store.startNewPatch('empty');
    store.patchStore.routes = [];
  });

  it('adds sources in the first free slot until all 16 are in use', () => {
    const added: (number | undefined)[] = [];
    for (let i = 0; i < 16; i++) added.push(store.addSource());
    expect(added).toEqual([...Array.from({ length: 15 }, (_, i) => i + 1), undefined]);
    expect(store.patchStore.sources[1]).toEqual({ ...store.offSource(1), enabled: true });
  });

  it('counts outputs in use through routes, destinations and signals', () => {
    const { patchStore, visibleOutputs } = store;
    patchStore.outputs[5].dest = { kind: 'midiNote' };
    patchStore.outputs[9].signal = { kind: 'run' };
    patchStore.routes = [{ from: 3, tap: 0, to: 'output', index: 40, amount: 1 }];
    expect(visibleOutputs()).toEqual([0, 1, 5, 9, 40]);
    expect(store.visibleSources()).toEqual([0, 3]);
    expect(store.addOutput()).toBe(2);
  });

  it('removes a source with every route from and to it', () => {
    const { patchStore } = store;
    patchStore.sources[2].enabled = true;
    patchStore.sources[2].depth = 0.3;
    patchStore.routes = [
      { from: 2, tap: 0, to: 'output', index: 0, amount: 1 },
      { from: 0, tap: 1, to: 'source', index: 2, param: 'rate', amount: 1 },
      { from: 0, tap: 1, to: 'source', index: 1, param: 'rate', amount: 1 },
      { from: 1, tap: 0, to: 'output', index: 2, amount: 1 },
    ];
    store.removeSource(2);
    expect(patchStore.sources[2]).toEqual(store.offSource(2));
    expect(patchStore.routes.map((r) => [r.from, r.index])).toEqual([[0, 1], [1, 2]]);
    store.removeOutput(2);
    expect(patchStore.routes.map((r) => [r.from, r.index])).toEqual([[0, 1]]);
  });

  it('chooses shapes and motions with their start values', () => {
    const { patchStore } = store;
    store.chooseShape(0, 'drawn');
    expect(patchStore.sources[0].shape.table).toHaveLength(64);
    expect([patchStore.sources[0].a, patchStore.sources[0].b]).toEqual([0.5, 0]);
    store.chooseShape(0, 'cvIn');
    expect(patchStore.sources[0].shape).toEqual({ kind: 'cvIn', channel: 0 });
    patchStore.sources[0].a = 0.9;
    store.chooseShape(0, 'cvIn');
    expect(patchStore.sources[0].a).toBe(0.9);
    store.chooseMotion(0, 'rain'); // not a field: nothing
    expect(patchStore.sources[0].shape.kind).toBe('cvIn');
    store.chooseShape(0, 'field');
    store.chooseMotion(0, 'drift'); // absent means drift: nothing
    expect(patchStore.sources[0].shape).toEqual({ kind: 'field' });
    store.chooseMotion(0, 'rain');
    expect(patchStore.sources[0]).toMatchObject({ shape: { kind: 'field', motion: 'rain' }, a: 0.6, b: 0.4 });
    patchStore.sources[0].depth = -1;
    patchStore.sources[0].a = 0.1;
    store.resetSource(0);
    expect(patchStore.sources[0]).toMatchObject({ shape: { kind: 'field', motion: 'rain' }, a: 0.6, b: 0.4, depth: 1 });
  });
});
