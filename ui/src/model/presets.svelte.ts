// Presets: kept by the program's preset commands on the desktop, in local
// storage in a plain browser. `presetState` is what the presets panel shows;
// the loaded preset's name survives a restart of the page.
import { callCommand, isDesktop } from './host';
import { migratePatch, commit, patchText, replacePatch } from './patch.svelte';
import { readJson, isRecord, readKey, removeKey, writeKey } from './storage';
import { usageSignals } from './usage';
import type { Patch } from './types';

export const STORE_KEY = 'vantorell.lumerand';

export interface PresetState {
  names: string[];
  current: string | null;
  savedAs: string;
  error: string;
}

export const presetState: PresetState = $state({ names: [], current: null, savedAs: '', error: '' });

export interface PresetOptions {
  storageKey: string;
  snapshot: () => string;
  apply: (patch: Patch) => void;
  migrate: (patch: unknown) => Patch;
  signal: (name: string) => void;
}

export interface PresetHost {
  desktop: boolean;
  call: typeof callCommand;
  state: PresetState;
}

// A failure's text: command errors arrive as the text itself.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export const alreadyExists = (name: string) => `There's already a preset called \u201c${name}\u201d`;

export const cannotLoad = (name: string, why: string) => `\u201c${name}\u201d can't be loaded: ${why}`;

// A preset holds a patch when it is an object with lists of sources and
// outputs, the two keys every patch must have. Anything else (a file edited
// or cut short outside the program) would otherwise migrate into an empty
// patch and silently replace the one being edited.
function holdsPatch(value: unknown): boolean {
  return isRecord(value) && Array.isArray(value.sources) && Array.isArray(value.outputs);
}

export function createPresetClient(options: PresetOptions, host: PresetHost) {
  const { storageKey, snapshot, apply, migrate, signal } = options;
  const { desktop, call, state } = host;
  const currentKey = storageKey + '.current';
  const mapKey = storageKey + '.presets';

  state.current = readKey(currentKey);

  function storeCurrent(): void {
    if (state.current === null) removeKey(currentKey);
    else writeKey(currentKey, state.current);
  }

  function readMap(): Record<string, unknown> {
    const map = readJson(mapKey);
    return isRecord(map) ? map : {};
  }

  function writeMap(map: Record<string, unknown>): void {
    writeKey(mapKey, JSON.stringify(map));
  }

  // The preset's patch, or a failure whose text says why it is not one.
  async function readPreset(name: string): Promise<unknown> {
    let value: unknown;
    if (desktop) {
      const text = await call<string>('preset_read', { name });
      try {
        value = JSON.parse(text);
      } catch (error) {
        throw cannotLoad(name, errorText(error));
      }
    } else {
      const map = readMap();
      if (!(name in map)) throw `There's no preset called \u201c${name}\u201d`;
      value = structuredClone(map[name]);
    }
    if (!holdsPatch(value)) throw cannotLoad(name, 'it holds no patch');
    return value;
  }

  const client = {
    isDirty(): boolean {
      return state.current === null || snapshot() !== state.savedAs;
    },

    async refreshPresets(): Promise<void> {
      try {
        state.names = desktop
          ? await call<string[]>('presets_list')
          : Object.keys(readMap()).sort((a, b) => a.localeCompare(b));
        state.error = '';
        const current = state.current;
        if (current !== null && state.names.includes(current) && state.savedAs === '') {
          state.savedAs = JSON.stringify(migrate(await readPreset(current)));
        }
      } catch (error) {
        state.error = errorText(error);
      }
    },

    async loadPreset(name: string): Promise<void> {
      const patch = migrate(await readPreset(name));
      apply(patch);
      state.current = name;
      state.savedAs = snapshot();
      state.error = '';
      storeCurrent();
      signal('presetLoaded');
    },

    async savePreset(name: string): Promise<void> {
      const trimmed = name.trim();
      const text = snapshot();
      if (desktop) {
        await call('preset_write', { name: trimmed, patch: text });
      } else {
        const map = readMap();
        map[trimmed] = JSON.parse(text);
        writeMap(map);
      }
      state.current = trimmed;
      state.savedAs = text;
      storeCurrent();
      signal('presetSaved');
      await client.refreshPresets();
    },

    async deletePreset(name: string): Promise<void> {
      if (desktop) {
        await call('preset_delete', { name });
      } else {
        const map = readMap();
        delete map[name];
        writeMap(map);
      }
      if (name === state.current) {
        state.current = null;
        storeCurrent();
      }
      await client.refreshPresets();
    },

    async renamePreset(from: string, to: string): Promise<void> {
      const trimmed = to.trim();
      if (desktop) {
        await call('preset_rename', { from, to: trimmed });
      } else {
        const map = readMap();
        if (trimmed in map) throw alreadyExists(trimmed);
        if (from in map) {
          map[trimmed] = map[from];
          delete map[from];
          writeMap(map);
        }
      }
      if (from === state.current) {
        state.current = trimmed;
        storeCurrent();
      }
      await client.refreshPresets();
    },

    detachPreset(): void {
      state.current = null;
      state.savedAs = '';
      storeCurrent();
    },
  };
  return client;
}

export type PresetClient = ReturnType<typeof createPresetClient>;

export const presetClient: PresetClient = createPresetClient(
  {
    storageKey: STORE_KEY,
    snapshot: patchText,
    apply: (patch) => {
      replacePatch(patch);
      commit();
    },
    migrate: migratePatch,
    signal: (name) => usageSignals.signal(name),
  },
  { desktop: isDesktop, call: callCommand, state: presetState },
);
