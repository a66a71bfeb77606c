// Presets: kept by the program's preset commands on the desktop, in local
// storage in a plain browser. `PresetClient` owns what the presets panel
// shows (the names, the loaded preset, the error line); others read it and
// call its methods. The loaded preset's name survives a restart of the page.
import { callCommand, isDesktop } from './host';
import { migratePatch, commit, patchText, replacePatch } from './patch.svelte';
import { readJson, isRecord, readKey, removeKey, writeKey } from './storage';
import { usageSignals } from './usage';
import type { Patch } from './types';

export const STORE_KEY = 'vantorell.lumerand';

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

export class PresetClient {
  #names = $state<string[]>([]);
  #current = $state<string | null>(null);
  // The JSON text of the patch as last loaded or saved under `current`.
  #savedAs = $state('');
  // The newest failure the presets panel shows: a listing, or an action
  // started without a dialog of its own (a load, a quick save, a rename, a
  // delete). The next success of any of them clears it.
  #error = $state('');

  readonly #options: PresetOptions;
  readonly #host: PresetHost;
  readonly #currentKey: string;
  readonly #mapKey: string;

  constructor(options: PresetOptions, host: PresetHost) {
    this.#options = options;
    this.#host = host;
    this.#currentKey = options.storageKey + '.current';
    this.#mapKey = options.storageKey + '.presets';
    this.#current = readKey(this.#currentKey);
  }

  get names(): readonly string[] {
    return this.#names;
  }

  get current(): string | null {
    return this.#current;
  }

  get savedAs(): string {
    return this.#savedAs;
  }

  get error(): string {
    return this.#error;
  }

  isDirty(): boolean {
    return this.#current === null || this.#options.snapshot() !== this.#savedAs;
  }

  // Shows the failure of an action that has no dialog to show it in.
  report(failure: unknown): void {
    this.#error = errorText(failure);
  }

  async refreshPresets(): Promise<void> {
    try {
      this.#names = this.#host.desktop
        ? await this.#host.call<string[]>('presets_list')
        : Object.keys(this.#readMap()).sort((a, b) => a.localeCompare(b));
      this.#error = '';
      const current = this.#current;
      if (current !== null && this.#names.includes(current) && this.#savedAs === '') {
        this.#savedAs = JSON.stringify(this.#options.migrate(await this.#readPreset(current)));
      }
    } catch (error) {
      this.#error = errorText(error);
    }
  }

  async loadPreset(name: string): Promise<void> {
    const patch = this.#options.migrate(await this.#readPreset(name));
    this.#options.apply(patch);
    this.#current = name;
    this.#savedAs = this.#options.snapshot();
    this.#error = '';
    this.#storeCurrent();
    this.#options.signal('presetLoaded');
  }

  async savePreset(name: string): Promise<void> {
    const trimmed = name.trim();
    const text = this.#options.snapshot();
    if (this.#host.desktop) {
      await this.#host.call('preset_write', { name: trimmed, patch: text });
    } else {
      const map = this.#readMap();
      map[trimmed] = JSON.parse(text);
      this.#writeMap(map);
    }
    this.#current = trimmed;
    this.#savedAs = text;
    this.#storeCurrent();
    this.#options.signal('presetSaved');
    await this.refreshPresets();
  }

  async deletePreset(name: string): Promise<void> {
    if (this.#host.desktop) {
      await this.#host.call('preset_delete', { name });
    } else {
      const map = this.#readMap();
      delete map[name];
      this.#writeMap(map);
    }
    if (name === this.#current) {
      this.#current = null;
      this.#storeCurrent();
    }
    await this.refreshPresets();
  }

  async renamePreset(from: string, to: string): Promise<void> {
    const trimmed = to.trim();
    if (this.#host.desktop) {
      await this.#host.call('preset_rename', { from, to: trimmed });
    } else {
      const map = this.#readMap();
      if (trimmed in map) throw alreadyExists(trimmed);
      if (from in map) {
        map[trimmed] = map[from];
        delete map[from];
        this.#writeMap(map);
      }
    }
    if (from === this.#current) {
      this.#current = trimmed;
      this.#storeCurrent();
    }
    await this.refreshPresets();
  }

  detachPreset(): void {
    this.#current = null;
    this.#savedAs = '';
    this.#storeCurrent();
  }

  #storeCurrent(): void {
    if (this.#current === null) removeKey(this.#currentKey);
    else writeKey(this.#currentKey, this.#current);
  }

  #readMap(): Record<string, unknown> {
    const map = readJson(this.#mapKey);
    return isRecord(map) ? map : {};
  }

  #writeMap(map: Record<string, unknown>): void {
    writeKey(this.#mapKey, JSON.stringify(map));
  }

  // The preset's patch, or a failure whose text says why it is not one.
  async #readPreset(name: string): Promise<unknown> {
    let value: unknown;
    if (this.#host.desktop) {
      const text = await this.#host.call<string>('preset_read', { name });
      try {
        value = JSON.parse(text);
      } catch (error) {
        throw cannotLoad(name, errorText(error));
      }
    } else {
      const map = this.#readMap();
      if (!(name in map)) throw `There's no preset called \u201c${name}\u201d`;
      value = structuredClone(map[name]);
    }
    if (!holdsPatch(value)) throw cannotLoad(name, 'it holds no patch');
    return value;
  }
}

export const presetClient = new PresetClient(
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
  { desktop: isDesktop, call: callCommand },
);
