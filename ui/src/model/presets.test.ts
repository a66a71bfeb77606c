// The preset client in both hosts: the browser's presets in local storage,
// the desktop's through the preset commands, and the loaded preset's name.
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { PresetClient } from './presets.svelte';
import { migratePatch, starterPatch } from './patch.svelte';
import type { PatchGate } from './engineAdapter';
import type { Patch } from './types';
import { engineReader } from '../../e2e/support/engine-reader';

// The engine's own reader, as the page's gate asks it.
let reader: PatchGate;
beforeAll(async () => {
  reader = await engineReader();
});

const KEY = 'vantorell.lumerand';

function setup(desktop = false, call = vi.fn(), check: PatchGate = (json) => reader(json)) {
  let patch: Patch = starterPatch();
  const signals: string[] = [];
  const client = new PresetClient(
    {
      storageKey: KEY,
      snapshot: () => JSON.stringify(patch),
      apply: (p) => (patch = p),
      migrate: migratePatch,
      check,
      signal: (name) => signals.push(name),
    },
    { desktop, call },
  );
  return { client, signals, call, edit: (tempo: number) => (patch = { ...patch, tempo }), get patch() { return patch; } };
}

beforeEach(() => localStorage.clear());

describe('browser presets', () => {
  it('is unsaved without a loaded preset, saved right after a load', async () => {
    const s = setup();
    expect(s.client.current).toBeNull();
    expect(s.client.isDirty()).toBe(true);
    await s.client.savePreset('  Bass  ');
    expect(JSON.parse(localStorage.getItem(KEY + '.presets')!)).toHaveProperty('Bass');
    expect(localStorage.getItem(KEY + '.current')).toBe('Bass');
    expect(s.client.isDirty()).toBe(false);
    s.edit(90);
    expect(s.client.isDirty()).toBe(true);
    await s.client.loadPreset('Bass');
    expect([s.patch.tempo, s.client.isDirty()]).toEqual([120, false]);
    expect(s.signals).toEqual(['presetSaved', 'presetLoaded']);
  });

  it('lists names in locale order and restores the loaded name at the next start', async () => {
    const s = setup();
    for (const name of ['beta', 'Alpha', 'gamma']) await s.client.savePreset(name);
    expect(s.client.names).toEqual(['Alpha', 'beta', 'gamma']);
    const next = setup();
    expect(next.client.current).toBe('gamma');
    await next.client.refreshPresets();
    expect(next.client.savedAs).toBe(JSON.stringify(migratePatch(starterPatch())));
    expect(next.client.isDirty()).toBe(false);
  });

  it('renames, refusing an existing name, and deletes the loaded preset leaving the patch', async () => {
    const s = setup();
    await s.client.savePreset('One');
    await s.client.savePreset('Two');
    await expect(s.client.renamePreset('Two', ' One ')).rejects.toBe('There\'s already a preset called “One”');
    expect(s.client.names).toEqual(['One', 'Two']);
    await s.client.renamePreset('Two', ' Three ');
    expect([s.client.names, s.client.current]).toEqual([['One', 'Three'], 'Three']);
    await s.client.deletePreset('Three');
    expect([s.client.names, s.client.current, localStorage.getItem(KEY + '.current')]).toEqual([['One'], null, null]);
    expect(s.patch.tempo).toBe(120);
    s.client.detachPreset();
    expect(s.client.savedAs).toBe('');
  });

  it.each(['not json', '[1,2]', '"text"'])('reads a stored map of %j as empty', async (text) => {
    localStorage.setItem(KEY + '.presets', text);
    const s = setup();
    await s.client.refreshPresets();
    expect([s.client.names, s.client.error]).toEqual([[], '']);
    await s.client.savePreset('New');
    expect(s.client.names).toEqual(['New']);
  });

  it('keeps working when storage refuses writes', async () => {
    const spy = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const s = setup();
    await s.client.savePreset('Lost');
    expect(s.client.current).toBe('Lost');
    expect(s.client.names).toEqual([]);
    spy.mockRestore();
  });
});

describe('desktop presets', () => {
  it('calls the preset commands with their argument keys', async () => {
    const stored = JSON.stringify({ ...starterPatch(), tempo: 133 });
    const call = vi.fn(async (cmd: string) => {
      if (cmd === 'presets_list') return ['A'];
      if (cmd === 'preset_read') return stored;
      return null;
    });
    const s = setup(true, call);
    await s.client.loadPreset('A');
    await s.client.savePreset(' B ');
    await s.client.renamePreset('B', ' C ');
    await s.client.deletePreset('A');
    expect(call.mock.calls.map(([cmd, args]) => [cmd, args])).toEqual([
      ['preset_read', { name: 'A' }],
      ['preset_write', { name: 'B', patch: JSON.stringify(s.patch) }],
      ['presets_list', undefined],
      ['preset_rename', { from: 'B', to: 'C' }],
      ['presets_list', undefined],
      ['preset_delete', { name: 'A' }],
      ['presets_list', undefined],
    ]);
    expect(s.patch.tempo).toBe(133);
    expect(s.client.current).toBe('C');
  });

  it('passes a failure to the caller and keeps the state; a failed listing lands in error', async () => {
    let listed = false;
    const call = vi.fn(async (cmd: string) => {
      if (cmd === 'presets_list' && !listed) return ((listed = true), ['kept']);
      throw cmd === 'presets_list' ? 'Permission denied (os error 13)' : 'No such file or directory (os error 2)';
    });
    const s = setup(true, call);
    await expect(s.client.loadPreset('X')).rejects.toBe('No such file or directory (os error 2)');
    expect(s.client.current).toBeNull();
    await s.client.refreshPresets();
    expect(s.client.names).toEqual(['kept']);
    await s.client.refreshPresets();
    expect([s.client.names, s.client.error]).toEqual([['kept'], 'Permission denied (os error 13)']);
  });

});

// Presets the engine's reader refuses, each loaded through the client in
// both hosts: the failure carries the reader's error text, and the patch,
// the loaded preset and its saved text stay as they were.
const source = { shape: { kind: 'sine' }, rate: { mode: 'free', hz: 1 } };
const patchWith = (change: (p: Record<string, any>) => void) => {
  const p: Record<string, any> = { sources: [structuredClone(source)], routes: [], outputs: [{ cc: 3 }], tempo: 66 };
  change(p);
  return JSON.stringify(p);
};
const BROKEN: [string, string, string][] = [
  ['an unknown kind', patchWith((p) => (p.sources[0].shape = { kind: 'sinus' })), 'unknown variant `sinus`, expected one of `sine`'],
  ['a wrong type', patchWith((p) => (p.sources[0].rate.hz = 'fast')), 'invalid type: string "fast", expected f32'],
  ['a value out of its range', patchWith((p) => (p.outputs[0].channel = 300)), 'invalid value: integer `300`, expected u8'],
  ['an output whose dest is null', patchWith((p) => (p.outputs[0].dest = null)), 'invalid type: null, expected internally tagged enum Dest'],
  ['lists missing', JSON.stringify({ tempo: 90 }), 'missing field `sources`'],
  ['a list that is not one', patchWith((p) => (p.outputs = 3)), 'invalid type: integer `3`, expected a sequence'],
  ['not a record', '[1, 2]', 'invalid type: integer `1`, expected a sequence'],
];
// Only a file on the desktop can hold text that is not JSON.
const NOT_JSON: [string, string, string][] = [
  ['not JSON', JSON.stringify(starterPatch()).slice(0, 40), 'EOF while parsing a string at line 1 column 40'],
  ['empty', '', 'EOF while parsing a value at line 1 column 0'],
];

describe.each([
  ['desktop', true, [...BROKEN, ...NOT_JSON]],
  ['browser', false, BROKEN],
] as const)('a broken preset on the %s', (_host, desktop, cases) => {
  it.each(cases)('%s is refused with the reader\'s text and changes nothing', async (_case, text, error) => {
    const call = vi.fn(async (cmd: string) => (cmd === 'preset_read' ? text : cmd === 'presets_list' ? ['Kept', 'X'] : null));
    const s = setup(desktop, call);
    await s.client.savePreset('Kept');
    if (!desktop) {
      const map = JSON.parse(localStorage.getItem(KEY + '.presets')!);
      localStorage.setItem(KEY + '.presets', JSON.stringify({ ...map, X: JSON.parse(text) }));
    }
    s.edit(97);
    const savedAs = s.client.savedAs;
    const failure = await s.client.loadPreset('X').then(
      () => 'loaded',
      (e: unknown) => String(e),
    );
    expect(failure).toMatch(/^\u201cX\u201d can't be loaded: /);
    expect(failure).toContain(error);
    // The position is the one in the preset as kept, not in the page's
    // migrated text of it.
    const written = desktop ? text : JSON.stringify(JSON.parse(text));
    expect(failure).toBe(`\u201cX\u201d can't be loaded: ${await reader(written)}`);
    expect([s.patch.tempo, s.client.current, s.client.savedAs]).toEqual([97, 'Kept', savedAs]);
    expect(s.signals).not.toContain('presetLoaded');
  });
});

// Preset files as a person keeps them, written over many lines (the Starter
// patch takes about 1800), loaded on the desktop, where the gate is the
// program's set_patch: a text that the reader takes becomes the engine's
// patch. A refusal points at the line of the file that holds the fault,
// never into the page's migrated text of it, and the engine ends on the
// patch the page shows.
const writtenOver = (change: (p: Record<string, any>) => void) => {
  const p: Record<string, any> = starterPatch();
  change(p);
  return JSON.stringify(p, null, 2);
};
const lineOf = (text: string, part: string) => text.split('\n').findIndex((line) => line.includes(part)) + 1;
const starterFile = writtenOver(() => {});

const chaos = { kind: 'chaos', system: 'lorenz' };
const skewRoute = { from: 2, to: 'source', index: 0, param: 'skew', amount: 0.5 };

// Name, file, the start of the reader's message, a text on the faulty line
// (null where the error goes without a position: the file's first refusal is
// of an older form the migration mends, above the real fault).
const REFUSED_FILES: [string, string, string, string | null][] = [
  ['an unknown kind', writtenOver((p) => (p.sources[5].shape.kind = 'sinus')), 'unknown variant `sinus`, expected one of', '"sinus"'],
  [
    'an unknown kind above an older shape',
    writtenOver((p) => ((p.sources[2].shape.kind = 'sinus'), (p.sources[10].shape = chaos))),
    'unknown variant `sinus`, expected one of',
    '"sinus"',
  ],
  [
    'an older shape above an unknown kind',
    writtenOver((p) => ((p.sources[3].shape = chaos), (p.sources[9].shape.kind = 'sinus'))),
    'unknown variant `sinus`, expected one of',
    null,
  ],
  [
    'an older route above a wrong type',
    writtenOver((p) => ((p.routes[2] = skewRoute), (p.outputs[40].channel = 'one'))),
    'invalid type: string "one", expected u8',
    null,
  ],
  ['a wrong type', writtenOver((p) => (p.outputs[40].channel = 'one')), 'invalid type: string "one", expected u8', '"one"'],
  ['a truncated file', starterFile.slice(0, starterFile.indexOf('"cc": 50') + 8), 'EOF while parsing', '"cc": 50'],
  ['a tempo of 1e999', writtenOver((p) => (p.tempo = 1)).replace('"tempo": 1', '"tempo": 1e999'), 'number out of range', '1e999'],
  ['a rate of 1e999', writtenOver((p) => (p.sources[9].rate.hz = 7)).replace('"hz": 7', '"hz": 1e999'), 'number out of range', '1e999'],
  ['an empty record', '{}', 'missing field `sources`', '{}'],
];

describe('a preset file refused on the desktop', () => {
  function desktopSetup(file: string) {
    let engine = '';
    const call = vi.fn(async (cmd: string) => (cmd === 'preset_read' ? file : cmd === 'presets_list' ? ['X'] : null));
    const s = setup(true, call, async (json) => {
      const refusal = await reader(json);
      if (refusal === null) engine = json;
      return refusal;
    });
    engine = JSON.stringify(s.patch);
    return Object.assign(s, { engine: () => engine });
  }

  it.each(REFUSED_FILES)('with %s names the fault, at its line of the file', async (_case, file, message, part) => {
    const s = desktopSetup(file);
    const failure = await s.client.loadPreset('X').then(() => 'loaded', String);
    expect(failure).toContain(`\u201cX\u201d can't be loaded: ${message}`);
    if (part === null) {
      // The file's own first refusal is another one, whose line is not wrong.
      expect(await reader(file)).not.toContain(message);
      expect(failure).not.toMatch(/ at line \d+ column \d+$/);
    } else {
      expect(failure).toBe(`\u201cX\u201d can't be loaded: ${await reader(file)}`);
      expect(failure.match(/ at line (\d+) column \d+$/)?.[1]).toBe(String(lineOf(file, part)));
    }
    expect([s.patch, s.client.current, s.engine()]).toEqual([starterPatch(), null, JSON.stringify(starterPatch())]);
  });

  it('loads an older preset that the reader refuses as written but the migration mends', async () => {
    const file = writtenOver((p) => ((p.sources[3].shape = chaos), (p.routes[2] = skewRoute)));
    expect(await reader(file)).toMatch(/^unknown variant `chaos`/);
    const s = desktopSetup(file);
    await s.client.loadPreset('X');
    expect([s.patch.sources[3].shape, s.patch.routes[2]]).toEqual([{ kind: 'lorenz' }, { from: 2, tap: 0, to: 'source', index: 0, param: 'a', amount: 0.5 }]);
    expect([s.client.current, s.engine()]).toEqual(['X', JSON.stringify(s.patch)]);
  });

  // A tap this large reads as written, but JSON.parse rounds it, and the
  // page's text of it is refused: that text's position means nothing in the
  // file, so the error goes without one.
  it('refuses without a position when only the page\'s text of it is refused', async () => {
    const file = writtenOver((p) => (p.routes[1].tap = 1)).replace('"tap": 1,', '"tap": 18446744073709551615,');
    expect(await reader(file)).toBeNull();
    const s = desktopSetup(file);
    const failure = await s.client.loadPreset('X').then(() => 'loaded', String);
    expect(failure).toBe('\u201cX\u201d can\'t be loaded: invalid type: floating point `18446744073709552000.0`, expected u64');
    expect([s.patch, s.client.current, s.engine()]).toEqual([starterPatch(), null, JSON.stringify(starterPatch())]);
  });
});

describe('browser preset names', () => {
  it.each(['__proto__', 'constructor', 'toString', 'hasOwnProperty'])(
    'keeps a preset named %s as an ordinary entry',
    async (name) => {
      const s = setup();
      await s.client.savePreset('Other');
      s.edit(131);
      await s.client.savePreset(name);
      expect(s.client.names).toEqual(['Other', name].sort((a, b) => a.localeCompare(b)));
      expect(Object.keys(JSON.parse(localStorage.getItem(KEY + '.presets')!))).toContain(name);
      expect(s.client.isDirty()).toBe(false);
      // Renaming onto it is refused as an existing name, and away from it works.
      await expect(s.client.renamePreset('Other', name)).rejects.toBe(`There's already a preset called \u201c${name}\u201d`);
      await s.client.renamePreset(name, 'Moved');
      expect(s.client.names).toEqual(['Moved', 'Other']);
      await s.client.renamePreset('Moved', name);
      s.edit(60);
      await s.client.loadPreset(name);
      expect(s.patch.tempo).toBe(131);
      await s.client.deletePreset(name);
      expect(s.client.names).toEqual(['Other']);
    },
  );

  it.each(['toString', 'constructor'])('does not take %s for a preset before one is saved under it', async (name) => {
    const s = setup();
    await s.client.savePreset('Other');
    await s.client.renamePreset('Other', name);
    expect(s.client.names).toEqual([name]);
    await expect(s.client.loadPreset('valueOf')).rejects.toBe('There\'s no preset called \u201cvalueOf\u201d');
  });
});
