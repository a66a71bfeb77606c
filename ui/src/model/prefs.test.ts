// Preferences read back from local storage, whatever it holds: the colour
// scheme with the system's setting, the interface size and the panel layout.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type * as PrefsModule from './prefs.svelte';

// Each test loads the store modules afresh, which is slow while the machine is busy.
vi.setConfig({ testTimeout: 30_000, hookTimeout: 30_000 });

let systemDark = true;
let listeners: ((e: { matches: boolean }) => void)[] = [];

async function fresh(stored: Record<string, string> = {}): Promise<typeof PrefsModule> {
  localStorage.clear();
  for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
  vi.resetModules();
  return import('./prefs.svelte');
}

beforeEach(() => {
  systemDark = true;
  listeners = [];
  vi.stubGlobal('matchMedia', () => ({
    get matches() {
      return systemDark;
    },
    addEventListener: (_: string, f: (e: { matches: boolean }) => void) => listeners.push(f),
    removeEventListener: () => {},
  }));
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('colour scheme', () => {
  it.each([
    [undefined, true, 'midnight'],
    ['paper', true, 'paper'],
    ['system', false, 'daylight'],
    ['system', true, 'midnight'],
    ['neon', false, 'midnight'],
  ])('stored %j with a dark system %j shows %s', async (stored, dark, resolved) => {
    systemDark = dark;
    const { themeStore } = await fresh(stored === undefined ? {} : { 'vantorell.theme': stored });
    themeStore.apply();
    expect(document.documentElement.dataset.theme).toBe(resolved);
    expect(themeStore.choice).toBe(stored ?? 'midnight');
  });

  it('follows the system at once while "system" is chosen, and stores a choice', async () => {
    systemDark = false;
    const { themeStore } = await fresh({ 'vantorell.theme': 'system' });
    themeStore.follow();
    themeStore.apply();
    expect(document.documentElement.dataset.theme).toBe('daylight');
    listeners.forEach((f) => f({ matches: true }));
    expect(document.documentElement.dataset.theme).toBe('midnight');
    themeStore.set('amber');
    expect([document.documentElement.dataset.theme, localStorage.getItem('vantorell.theme')]).toEqual(['amber', 'amber']);
  });
});

describe('interface size', () => {
  it.each([
    ['3', 1],
    ['0.5', 0.5],
    ['2', 2],
    ['abc', 1],
    ['', 1],
    ['NaN', 1],
    ['1.3', 1.3],
  ])('stored %j starts at %f', async (stored, value) => {
    const { uiScale } = await fresh({ 'vantorell.uiScale': stored });
    expect(uiScale.value).toBe(value);
  });

  it('stores and applies a size as the root zoom in a plain browser', async () => {
    const { setUiScale, uiScale, uiScaleText } = await fresh();
    setUiScale(1.15);
    await Promise.resolve();
    expect([uiScale.value, localStorage.getItem('vantorell.uiScale')]).toEqual([1.15, '1.15']);
    expect(document.documentElement.style.getPropertyValue('zoom')).toBe('1.15');
    expect(uiScaleText(0.85)).toBe('85%');
  });
});

describe('panel layout', () => {
  it.each([
    [{}, {}],
    [{ leftWidth: 120 }, { leftWidth: 200 }],
    [{ rightWidth: 9999, leftWidth: 300 }, { rightWidth: 520, leftWidth: 300 }],
    [{ share: 0.64 }, { share: 0.5 }],
    [{ share: 7 }, { share: 0.85 }],
    [{ tab: 'output' }, { tab: 'source' }],
    [{ tab: 'routing' }, { tab: 'source', bottom: 'modulation' }],
    [{ leftWidth: 'abc', leftOpen: 'yes', bottom: 'sideways' }, {}],
    [{ leftOpen: false, bottom: 'modulation' }, { leftOpen: false, bottom: 'modulation' }],
  ])('stored %j opens with %j over the defaults', async (stored, expected) => {
    const { layoutStore, LAYOUT_DEFAULTS } = await fresh({ 'vantorell.lumerand.layout': JSON.stringify(stored) });
    layoutStore.make();
    expect(layoutStore.record()).toEqual({ ...LAYOUT_DEFAULTS, ...expected });
  });

  it.each(['{"leftWidth":', '[250]', 'null'])('unreadable layout %j leaves the defaults', async (text) => {
    const { layoutStore, LAYOUT_DEFAULTS } = await fresh({ 'vantorell.lumerand.layout': text });
    layoutStore.make();
    expect(layoutStore.record()).toEqual(LAYOUT_DEFAULTS);
  });

  it('saves the whole record, and survives a storage that throws', async () => {
    const { layoutStore } = await fresh();
    layoutStore.make();
    layoutStore.rightOpen = false;
    layoutStore.save();
    expect(JSON.parse(localStorage.getItem('vantorell.lumerand.layout')!)).toMatchObject({ rightOpen: false, leftWidth: 250 });
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('refused');
    });
    const again = await fresh();
    expect(again.uiScale.value).toBe(1);
    expect(again.themeStore.choice).toBe('midnight');
  });
});
