// Presets: kept by the program's preset commands on the desktop, in local
// storage in a plain browser. `PresetClient` owns what the presets panel
// shows (the names, the loaded preset, the error line); others read it and
// call its methods. The loaded preset's name survives a restart of the page.
import { checkPatch, type PatchGate } from './engineAdapter';
import { callCommand, errorText, isDesktop } from './host';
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
  // The engine's reader: a patch it refuses is not loaded. On the desktop it
  // is the engine's `set_patch`, so a text it takes becomes the engine's
  // patch.
  check: PatchGate;
  signal: (name: string) => void;
}

export interface PresetHost {
  desktop: boolean;
  call: typeof callCommand;
}

export { errorText };

export const alreadyExists = (name: string) => `There's already a preset called \u201c${name}\u201d`;

export const cannotLoad = (name: string, why: string) => `\u201c${name}\u201d can't be loaded: ${why}`;

// A preset as it is kept: its text as written (the file on the desktop; in a
// plain browser the JSON text of its entry, as the page stored it) and the
// value read from it.
interface WrittenPreset {
  text: string;
  value: unknown;
}

// The reader's error text without its " at line N column M": the message
// alone, to show for a refusal of text the page made, whose positions point
// at nothing the user wrote, and to tell whether two refusals are the same.
const withoutPosition = (refusal: string) => refusal.replace(/ at line \d+ column \d+$/, '');

// JSON.parse reads a number beyond the reader's range (1e999) as an
// infinity, which JSON text can only write as null: the page's own text of
// such a value would hide what the reader says about it.
function holdsInfinity(value: unknown): boolean {
  const pending = [value];
  while (pending.length > 0) {
    const next = pending.pop();
    if (typeof next === 'number' && !Number.isFinite(next)) return true;
    if (typeof next === 'object' && next !== null) for (const inner of Object.values(next)) pending.push(inner);
  }
  return false;
}

// The browser's presets: a map from name to patch, so that any name a user
// can type (`__proto__`, `toString`) is an ordinary entry. Stored as one JSON
// object.
type PresetMap = Map<string, unknown>;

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
        : [...this.#readMap().keys()].sort((a, b) => a.localeCompare(b));
      this.#error = '';
      const current = this.#current;
      if (current !== null && this.#names.includes(current) && this.#savedAs === '') {
        this.#savedAs = JSON.stringify(this.#options.migrate((await this.#readPreset(current)).value));
      }
    } catch (error) {
      this.#error = errorText(error);
    }
  }

  // Reads, migrates and checks the preset with the engine's reader; a patch
  // the engine refuses is not loaded: the failure carries the reader's error
  // text, and the patch, `current` and `savedAs` stay as they were.
  async loadPreset(name: string): Promise<void> {
    const patch = await this.#readable(name, await this.#readPreset(name));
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
      map.set(trimmed, JSON.parse(text));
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
      map.delete(name);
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
      if (map.has(trimmed)) throw alreadyExists(trimmed);
      if (map.has(from)) {
        map.set(trimmed, map.get(from));
        map.delete(from);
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

  #readMap(): PresetMap {
    const stored = readJson(this.#mapKey);
    return new Map(isRecord(stored) ? Object.entries(stored) : []);
  }

  #writeMap(map: PresetMap): void {
    // fromEntries defines each name as an own key, `__proto__` too.
    writeKey(this.#mapKey, JSON.stringify(Object.fromEntries(map)));
  }

  // The preset as written and its value, or a failure. Text that is not
  // JSON fails with the engine reader's error text for it.
  async #readPreset(name: string): Promise<WrittenPreset> {
    if (this.#host.desktop) {
      const text = await this.#host.call<string>('preset_read', { name });
      try {
        return { text, value: JSON.parse(text) };
      } catch (error) {
        throw cannotLoad(name, (await this.#options.check(text)) ?? errorText(error));
      }
    }
    const map = this.#readMap();
    if (!map.has(name)) throw `There's no preset called \u201c${name}\u201d`;
    const value = map.get(name);
    return { text: JSON.stringify(value), value: structuredClone(value) };
  }

  // The migrated patch of a preset once the engine's reader takes it, else a
  // failure that names its fault. The migrated text is asked first, because
  // the migration mends older presets that the reader refuses as written;
  // only a refusal of it is taken to the written text, whose position is the
  // user's. That position is shown only when the written text is refused for
  // the same fault (the same message): its first refusal may be of something
  // the migration mends (an older shape) above the real fault, and would
  // send the user to a line that is not wrong. Otherwise the error is the
  // migrated text's, without its position, which points into the page's own
  // text and at nothing the user wrote.
  async #readable(name: string, preset: WrittenPreset): Promise<Patch> {
    const check = this.#options.check;
    let asked: Promise<string | null> | undefined;
    const asWritten = () => (asked ??= check(preset.text));
    if (holdsInfinity(preset.value)) {
      const refusal = await asWritten();
      if (refusal !== null) throw cannotLoad(name, refusal);
    }
    const patch = this.#options.migrate(preset.value);
    const refusal = await check(JSON.stringify(patch));
    if (refusal === null) return patch;
    const written = await asWritten();
    const fault = withoutPosition(refusal);
    if (written !== null && withoutPosition(written) === fault) throw cannotLoad(name, written);
    // The engine took the written text (the desktop's gate installs what it
    // takes): it goes back to the page's patch, which stays.
    if (written === null) await check(this.#options.snapshot());
    throw cannotLoad(name, fault);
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
    check: checkPatch,
    signal: (name) => usageSignals.signal(name),
  },
  { desktop: isDesktop, call: callCommand },
);
