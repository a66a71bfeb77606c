// The preset client in both hosts: the browser's presets in local storage,
// the desktop's through the preset commands, and the loaded preset's name.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { PresetClient } from './presets.svelte';
import { migratePatch, starterPatch } from './patch.svelte';
import type { Patch } from './types';

const KEY = 'vantorell.lumerand';

function setup(desktop = false, call = vi.fn()) {
  let patch: Patch = starterPatch();
  const signals: string[] = [];
  const client = new PresetClient(
    {
      storageKey: KEY,
      snapshot: () => JSON.stringify(patch),
      apply: (p) => (patch = p),
      migrate: migratePatch,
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

  it('refuses a preset file that holds no patch and keeps the patch being edited', async () => {
    const good = JSON.stringify(starterPatch());
    const cases: [string, RegExp][] = [
      [good.slice(0, 40), /^\u201cX\u201d can't be loaded: ./],
      ['{"tempo": 90}', /^\u201cX\u201d can't be loaded: it holds no patch$/],
      ['[1, 2]', /^\u201cX\u201d can't be loaded: it holds no patch$/],
      ['{"sources": [], "outputs": 3}', /^\u201cX\u201d can't be loaded: it holds no patch$/],
    ];
    for (const [text, message] of cases) {
      const s = setup(true, vi.fn(async () => text));
      await s.client.savePreset('Kept').catch(() => {});
      s.edit(97);
      await expect(s.client.loadPreset('X')).rejects.toMatch(message);
      expect([s.patch.tempo, s.patch.sources.length, s.client.current], text).toEqual([97, starterPatch().sources.length, 'Kept']);
    }
  });
});
