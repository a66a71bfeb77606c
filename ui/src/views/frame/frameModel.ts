// What the frame takes from the page's model: the patch and its history, the
// presets' state, the layout, the live values and histories, the MIDI ports,
// the preferences and the host's calls. The root view fills it from the
// stores; tests and the browser harness fill it with their own.
import type { FocusSource } from '../controls/focusGuard.svelte';
import type { Layout } from './layout';
import type { SchemeEntry, UsageChoice } from '../dialogs/SettingsDialog.svelte';
import type { OutputDest } from '../../model/interface.svelte';
import type { History } from '../scope/scopeDraw';
import type { SavingPresets } from '../presets/confirmDiscard';

export interface FrameLive {
  taps: readonly (readonly number[])[];
  frame: number;
  restarts: number;
  clock: number | null;
  clockPlaying: boolean;
  beat: number | null;
}

export interface FrameMidi {
  outputs: readonly string[];
  chosen: string | null;
  inputs: readonly string[];
  input: string | null;
}

export interface FrameModel {
  desktop: boolean;
  apple: boolean;
  patch: { tempo: number; outputs: readonly OutputDest[]; sources: readonly { unipolar?: boolean }[] };
  history: { canUndo: boolean; canRedo: boolean };
  undo(): void;
  redo(): void;
  commit(): void;
  // Replaces the patch with a new Starter or Empty patch (one undo step) and
  // detaches the loaded preset.
  newPatch(kind: 'starter' | 'empty'): void;
  // The presets: the loaded one, unsaved changes, saving, and the presets
  // panel's error line for a failed save.
  presets: SavingPresets & { isDirty(): boolean };
  layout: Layout;
  saveLayout(): void;
  live: FrameLive;
  tapTraces: readonly (readonly History[])[];
  midi: FrameMidi;
  restartEngine(): void;
  chooseMidiInput(name: string | null): void;
  chooseMidiOutput(name: string | null): void;
  refreshMidi(): void;
  firstVisibleSource(): number;
  sourceTitle(index: number): string;
  rateText(index: number): string;
  tapName(index: number, tap: number): string;
  theme: { choice: string; resolved: string; set(id: string): void };
  themes: readonly SchemeEntry[];
  scales: readonly number[];
  scale: { value: number };
  setScale(value: number): void;
  usage: UsageChoice;
  helpAddress: string;
  siteAddress: string;
  openWebAddress(address: string): Promise<void>;
  // The program's version, on the desktop.
  version(): Promise<string>;
  dragWindow(): Promise<void>;
  toggleMaximize(): Promise<void>;
  focus: FocusSource;
}
