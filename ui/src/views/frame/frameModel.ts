// What the frame still takes as a prop instead of importing the model's
// modules: a new patch, the presets' state, the live values and histories, the
// MIDI ports and the desktop host's calls. The root view fills
// it from the stores; the frame harness (e2e/harness) with a demo of its own.
// The patch and its undo history, the layout, preferences, usage signals,
// titles and web addresses the frame imports like every other view.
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
  // Replaces the patch with a new Starter or Empty patch (one undo step) and
  // detaches the loaded preset.
  newPatch(kind: 'starter' | 'empty'): void;
  // The presets: the loaded one, unsaved changes, saving, and the presets
  // panel's error line for a failed save.
  presets: SavingPresets & { isDirty(): boolean };
  live: FrameLive;
  tapTraces: readonly (readonly History[])[];
  midi: FrameMidi;
  restartEngine(): void;
  chooseMidiInput(name: string | null): void;
  chooseMidiOutput(name: string | null): void;
  refreshMidi(): void;
  // The program's version, on the desktop.
  version(): Promise<string>;
  dragWindow(): Promise<void>;
  toggleMaximize(): Promise<void>;
}
