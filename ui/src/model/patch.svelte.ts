// The one patch the page edits, with the patches it starts from, the
// migration of stored and loaded patches, the undo history and the edits that
// turn slots on and off. Views change `patchStore` in place; `commit` marks an
// edit as complete (storage and history), every change reaches the engine
// through the live store's patch effect.
import { MOTIONS, SHAPES, findShape, motionInfo, type Control } from './sourceTables';
import { isRecord, readKey, writeKey } from './storage';
import { usageSignals } from './usage';
import {
  OUTPUT_COUNT,
  SOURCE_COUNT,
  type Motion,
  type Output,
  type Patch,
  type Route,
  type Shape,
  type ShapeKind,
  type Source,
} from './types';

export const PATCH_KEY = 'vantorell.lumerand.patch';
export const HISTORY_LIMIT = 200;
export const COALESCE_MS = 600;
export const TEMPO_MIN = 20;
export const TEMPO_MAX = 300;
export const DEFAULT_TEMPO = 120;

// ---- Records the page builds ----

export function defaultOutput(i: number): Output {
  return {
    enabled: false,
    channel: 0,
    cc: 16 + i,
    fine: false,
    message: 'cc',
    bipolar: true,
    offset: 0,
    dest: { kind: 'midi' },
    signal: { kind: 'routed' },
    volts: [-5, 5],
    threshold: 0.5,
    gateVolts: 5,
    quantize: null,
  };
}

// The start values of a shape's controls: a field shows its motion's.
function startControls(shape: { kind: string; motion?: unknown }): [Control, Control] {
  if (shape.kind === 'field') {
    const motion = motionInfo(shape.motion as string | undefined);
    return [motion.a, motion.b];
  }
  const entry = findShape(shape.kind) ?? SHAPES[0];
  return [entry.a, entry.b];
}

export function newSource(shape: Shape, hz: number, enabled: boolean): Source {
  const [a, b] = startControls(shape);
  return {
    enabled,
    shape,
    rate: { mode: 'free', hz },
    phase: 0,
    a: a.start,
    b: b.start,
    spread: 1,
    depth: 1,
    offset: 0,
    unipolar: false,
    smooth: 0,
    rough: 0,
    bits: 0,
  };
}

export function offSource(i: number): Source {
  return newSource({ kind: 'sine' }, 0.25 * (i + 1), false);
}

export function sineTable(): number[] {
  return Array.from({ length: 64 }, (_, k) => Math.sin((2 * Math.PI * k) / 64));
}

const STARTER_KINDS: ShapeKind[] = ['sine', 'triangle', 'saw', 'square', 'smoothRandom', 'sampleHold', 'morph', 'field'];

export function starterPatch(): Patch {
  const sources = Array.from({ length: SOURCE_COUNT }, (_, i) =>
    i < STARTER_KINDS.length ? newSource({ kind: STARTER_KINDS[i] }, 0.25 * (i + 1), i < 2) : offSource(i),
  );
  const routes: Route[] = STARTER_KINDS.map((_, i) => ({ from: i, tap: 0, to: 'output', index: i, amount: 1 }));
  const outputs = Array.from({ length: OUTPUT_COUNT }, (_, i) => ({ ...defaultOutput(i), enabled: i < 2 }));
  return { sources, routes, outputs, tempo: DEFAULT_TEMPO };
}

export function emptyPatch(): Patch {
  const patch = starterPatch();
  for (const source of patch.sources) source.enabled = false;
  for (const output of patch.outputs) output.enabled = false;
  return patch;
}

// The two new patches the page offers.
export const NEW_PATCHES = [
  { id: 'starter', label: 'Starter patch', hint: 'Two LFOs on CC 16 and 17', make: starterPatch },
  { id: 'empty', label: 'Empty patch', hint: 'Everything off', make: emptyPatch },
] as const;

// ---- Migration ----

// The page's migrations of older patch forms, and nothing more: whatever
// else a patch holds is left for the engine's reader to take or refuse, so
// that a patch the engine refuses is refused as a whole (with the reader's
// error text) instead of being mended into something else without a word.

// What the engine reads for the keys of a source that may be left out (a,
// b, spread and bits aside, which the migration fills).
const READER_SOURCE_VALUES = { enabled: true, phase: 0, depth: 1, offset: 0, unipolar: false, smooth: 0, rough: 0 };

function migrateSource(source: Record<string, unknown>): void {
  if (!isRecord(source.shape)) return;
  let shape = source.shape;
  if (shape.kind === 'chaos') shape = { kind: shape.system };
  if (shape.kind === 'sawUp' || shape.kind === 'sawDown') {
    // An absent depth is the reader's 1.
    if (shape.kind === 'sawDown' && source.depth === undefined) source.depth = -1;
    else if (shape.kind === 'sawDown' && typeof source.depth === 'number') source.depth = -source.depth;
    shape = { kind: 'saw' };
  }
  source.shape = shape;
  const [a, b] = startControls(shape as { kind: string; motion?: unknown });
  if (source.a === undefined) source.a = source.skew !== undefined ? source.skew : a.start;
  if (source.b === undefined) source.b = b.start;
  if (source.spread === undefined) source.spread = 1;
  if (source.bits === undefined) source.bits = 0;
  delete source.skew;
  // The other keys left out take the engine's values, so that the page shows
  // what the engine plays.
  for (const [key, value] of Object.entries(READER_SOURCE_VALUES)) if (source[key] === undefined) source[key] = value;
}

function migrateRoute(route: Record<string, unknown>): void {
  if (route.tap === undefined) route.tap = 0;
  if (route.param === 'skew') route.param = 'a';
}

// A route that points at a slot the page does not have. Only numbers are
// judged: any other value is the reader's to refuse.
function outOfRange(route: unknown): boolean {
  if (!isRecord(route)) return false;
  const below = (value: unknown, count: number) => typeof value !== 'number' || value < count;
  const count = route.to === 'output' ? OUTPUT_COUNT : route.to === 'source' ? SOURCE_COUNT : Infinity;
  return !below(route.from, SOURCE_COUNT) || !below(route.index, count);
}

// Brings a stored or loaded patch to the current form, in place, and returns
// it: older shapes and keys, 16 sources, 64 outputs laid over the page's own,
// routes in range (none when absent, as the reader reads it) and a whole
// tempo within 20 to 300. Lists that are not
// lists, and entries that are not records, are left as they are.
export function migratePatch(patch: unknown): Patch {
  if (!isRecord(patch)) return patch as Patch;
  const p = patch;
  if (Array.isArray(p.sources)) {
    for (const source of p.sources) if (isRecord(source)) migrateSource(source);
    for (let i = p.sources.length; i < SOURCE_COUNT; i++) p.sources.push(offSource(i));
    p.sources.length = SOURCE_COUNT;
  }
  // The reader's own value for an absent route list.
  if (p.routes === undefined) p.routes = [];
  if (Array.isArray(p.routes)) {
    for (const route of p.routes) if (isRecord(route)) migrateRoute(route);
    p.routes = p.routes.filter((route) => !outOfRange(route));
  }
  if (Array.isArray(p.outputs)) {
    const old = p.outputs;
    p.outputs = Array.from({ length: OUTPUT_COUNT }, (_, i) =>
      i >= old.length ? defaultOutput(i) : isRecord(old[i]) ? { ...defaultOutput(i), ...old[i] } : old[i],
    );
  }
  let tempo = typeof p.tempo === 'number' ? Math.round(p.tempo) : NaN;
  if (Number.isNaN(tempo) || tempo === 0) tempo = DEFAULT_TEMPO;
  p.tempo = Math.min(TEMPO_MAX, Math.max(TEMPO_MIN, tempo));
  return p as unknown as Patch;
}

// The stored patch as the page starts with it, before the engine's reader
// has seen it: `patch` is the migrated stored patch, or the Starter patch
// (`note` then says why, unless nothing was stored or its sources were
// empty); `check` is the text the reader must take, null when there is none.
interface StoredStart {
  patch: Patch;
  check: string | null;
  note: string;
}

function loadStoredPatch(): StoredStart {
  const text = readKey(PATCH_KEY);
  if (text === null) return { patch: starterPatch(), check: null, note: '' };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (error) {
    // The reader's text for it replaces the browser's once it is asked.
    return { patch: starterPatch(), check: text, note: unreadNote((error as Error).message) };
  }
  // Not a record at all: the reader says what it is.
  if (!isRecord(value)) return { patch: starterPatch(), check: text, note: '' };
  // A patch whose source list is empty holds nothing to keep.
  if (Array.isArray(value.sources) && value.sources.length === 0) {
    return { patch: starterPatch(), check: null, note: '' };
  }
  const patch = migratePatch(value);
  return { patch, check: JSON.stringify(patch), note: '' };
}

export const unreadNote = (why: string) =>
  `The last patch couldn't be read (${why}), so Lumerand started with the Starter patch.`;

// ---- The store and its history ----

const start = loadStoredPatch();

export const patchStore: Patch = $state(start.patch);

export const undoState = $state({ canUndo: false, canRedo: false });

// A note about the patch the page started with, shown until dismissed: ''
// when there is nothing to say.
export const startNote = $state({ text: start.note });

// The JSON text of each source, each output and the route list, each held in
// a derived value that is written again only when something inside it has
// changed. Reading the patch through its reactive proxies is slow, so a
// commit writes out only the records edited since the last one.
function heldText(read: () => unknown): () => string | undefined {
  const text = $derived(JSON.stringify(read()));
  return () => text;
}

const sourceTexts = Array.from({ length: SOURCE_COUNT }, (_, i) => heldText(() => patchStore.sources[i]));
const outputTexts = Array.from({ length: OUTPUT_COUNT }, (_, i) => heldText(() => patchStore.outputs[i]));
const routesText = heldText(() => patchStore.routes);

// A list as JSON.stringify writes it, joined from the held texts of its
// entries when it has one entry per held text.
function listText(list: unknown, held: (() => string | undefined)[]): string | undefined {
  if (!Array.isArray(list) || list.length !== held.length) return JSON.stringify(list);
  return `[${held.map((text) => text() ?? 'null').join(',')}]`;
}

// The same text as JSON.stringify(patchStore), keys in the patch's own order.
export function patchText(): string {
  const members: string[] = [];
  for (const key of Object.keys(patchStore)) {
    const value: unknown = patchStore[key as keyof Patch];
    let text: string | undefined;
    if (key === 'sources') text = listText(value, sourceTexts);
    else if (key === 'outputs') text = listText(value, outputTexts);
    else if (key === 'routes') text = routesText();
    else text = JSON.stringify(value);
    if (text !== undefined) members.push(`${JSON.stringify(key)}:${text}`);
  }
  return `{${members.join(',')}}`;
}

const history = {
  snapshots: [patchText()],
  index: 0,
  lastCommit: 0,
};

// The page's start, before anything shows the patch: the stored patch must
// pass the engine's reader (`check`), or the page starts with the Starter
// patch and says why. Local storage keeps the stored text until the next
// commit writes over it.
export async function checkStoredPatch(check: (patchJson: string) => Promise<string | null>): Promise<void> {
  const text = start.check;
  if (text === null) return;
  start.check = null;
  const refusal = await check(text);
  if (refusal === null) return;
  replacePatch(starterPatch());
  history.snapshots = [patchText()];
  history.index = 0;
  startNote.text = unreadNote(refusal);
}

export function dismissStartNote(): void {
  startNote.text = '';
}

function updateUndoState(): void {
  undoState.canUndo = history.index > 0;
  undoState.canRedo = history.index < history.snapshots.length - 1;
}

// A plain copy of the patch, ready for JSON.
export function plainPatch(): Patch {
  return $state.snapshot(patchStore) as Patch;
}

// Marks an edit as complete: stores the patch and adds an undo step; quick
// edits in a row (less than 600 ms apart) share one step.
export function commit(): void {
  const text = patchText();
  writeKey(PATCH_KEY, text);
  if (text === history.snapshots[history.index]) return;
  const now = performance.now();
  history.snapshots.length = history.index + 1;
  if (now - history.lastCommit < COALESCE_MS && history.index > 0) {
    history.snapshots[history.index] = text;
  } else {
    history.snapshots.push(text);
    if (history.snapshots.length > HISTORY_LIMIT) history.snapshots.shift();
    history.index = history.snapshots.length - 1;
  }
  history.lastCommit = now;
  updateUndoState();
}

// Replaces the top-level fields of the patch being edited.
export function replacePatch(patch: Patch): void {
  patchStore.sources = patch.sources;
  patchStore.routes = patch.routes;
  patchStore.outputs = patch.outputs;
  patchStore.tempo = patch.tempo;
}

function goTo(k: number): void {
  history.index = k;
  history.lastCommit = 0;
  const text = history.snapshots[k];
  replacePatch(JSON.parse(text) as Patch);
  writeKey(PATCH_KEY, text);
  updateUndoState();
}

export function undo(): void {
  if (history.index > 0) goTo(history.index - 1);
}

export function redo(): void {
  if (history.index < history.snapshots.length - 1) goTo(history.index + 1);
}

// A new Starter or Empty patch, as one undo step.
export function startNewPatch(which: 'starter' | 'empty'): void {
  replacePatch(which === 'starter' ? starterPatch() : emptyPatch());
  commit();
}

// ---- Slots in use and the edits that change them ----

export function visibleSources(patch: Patch = patchStore): number[] {
  const used = new Set<number>([0]);
  patch.sources.forEach((s, i) => s.enabled && used.add(i));
  for (const r of patch.routes) {
    used.add(r.from);
    if (r.to === 'source') used.add(r.index);
  }
  return [...used].filter((i) => i < patch.sources.length).sort((x, y) => x - y);
}

export function visibleOutputs(patch: Patch = patchStore): number[] {
  const used = new Set<number>([0, 1]);
  patch.outputs.forEach((o, i) => {
    if (o.enabled || o.dest.kind !== 'midi' || o.signal.kind !== 'routed') used.add(i);
  });
  for (const r of patch.routes) if (r.to === 'output') used.add(r.index);
  return [...used].filter((i) => i < patch.outputs.length).sort((x, y) => x - y);
}

function firstFree(used: number[], count: number): number | undefined {
  const taken = new Set(used);
  for (let i = 0; i < count; i++) if (!taken.has(i)) return i;
  return undefined;
}

// Turns on the first slot not in use with the page's own record for it,
// commits, and signals how many slots are in use now.
function addSlot<T extends { enabled: boolean }>(
  slots: T[],
  inUse: () => number[],
  count: number,
  make: (i: number) => T,
  signal: 'sourceAdded' | 'outputAdded',
): number | undefined {
  const i = firstFree(inUse(), count);
  if (i === undefined) return undefined;
  slots[i] = { ...make(i), enabled: true };
  commit();
  usageSignals.signal(signal, { count: inUse().length });
  return i;
}

export function addSource(): number | undefined {
  return addSlot(patchStore.sources, visibleSources, SOURCE_COUNT, offSource, 'sourceAdded');
}

export function addOutput(): number | undefined {
  return addSlot(patchStore.outputs, visibleOutputs, OUTPUT_COUNT, defaultOutput, 'outputAdded');
}

export function removeSource(index: number): void {
  patchStore.sources[index] = offSource(index);
  patchStore.routes = patchStore.routes.filter((r) => r.from !== index && !(r.to === 'source' && r.index === index));
  commit();
}

export function removeOutput(index: number): void {
  patchStore.outputs[index] = defaultOutput(index);
  patchStore.routes = patchStore.routes.filter((r) => !(r.to === 'output' && r.index === index));
  commit();
}

export function resetSource(index: number): void {
  const source = patchStore.sources[index];
  const [a, b] = startControls(source.shape);
  Object.assign(source, {
    a: a.start,
    b: b.start,
    spread: 1,
    phase: 0,
    depth: 1,
    offset: 0,
    unipolar: false,
    smooth: 0,
    rough: 0,
    bits: 0,
  });
  commit();
}

export function chooseShape(index: number, kind: ShapeKind): void {
  const source = patchStore.sources[index];
  if (source.shape.kind === kind) return;
  const shape: Shape =
    kind === 'drawn' ? { kind, table: sineTable() } : kind === 'cvIn' ? { kind, channel: 0 } : { kind };
  const [a, b] = startControls(shape);
  source.shape = shape;
  source.a = a.start;
  source.b = b.start;
  commit();
  usageSignals.signal('shapeChosen', { shape: kind });
}

export function chooseMotion(index: number, motion: Motion): void {
  const source = patchStore.sources[index];
  if (source.shape.kind !== 'field' || (source.shape.motion ?? 'drift') === motion) return;
  if (!MOTIONS.some((m) => m.id === motion)) return;
  const entry = motionInfo(motion);
  source.shape = { kind: 'field', motion };
  source.a = entry.a.start;
  source.b = entry.b.start;
  commit();
}
