// The question asked before the patch is replaced while it has unsaved
// changes: an action runs at once when nothing would be lost, otherwise it
// becomes a confirmation for the frame to show.
import { presetClient, type PresetClient } from '../../model/presets.svelte';
import { startNewPatch } from '../../model/patch.svelte';

export interface Confirmation {
  title: string;
  message: string;
  confirm: string;
  run: () => void;
}

export function discardMessage(current: string | null): string {
  const what = current !== null ? `your changes to \u201c${current}\u201d` : 'this unsaved patch';
  return `This discards ${what}. Save first if you want to keep it.`;
}

// Runs `run` when the patch has no unsaved changes and gives null; otherwise
// gives the confirmation that runs it.
export function confirmDiscard(
  title: string,
  confirm: string,
  run: () => void,
  dirty: boolean = presetClient.isDirty(),
  current: string | null = presetClient.current,
): Confirmation | null {
  if (!dirty) {
    run();
    return null;
  }
  return { title, confirm, message: discardMessage(current), run };
}

// A new Starter or Empty patch: replaces the patch as one undo step, leaves
// the loaded preset and hands back to source 0.
export function newPatch(which: 'starter' | 'empty', selectSource: (i: number) => void): Confirmation | null {
  return confirmDiscard('Start a new patch?', 'New patch', () => {
    startNewPatch(which);
    presetClient.detachPreset();
    selectSource(0);
  });
}

// Loading a preset by name. A failed load changes nothing; its text goes to
// the panel's error line, so that a preset file that cannot be read does not
// look like a click that did nothing.
export function loadPresetAsking(name: string): Confirmation | null {
  return confirmDiscard(`Load \u201c${name}\u201d?`, 'Load', () => {
    presetClient.loadPreset(name).catch((failure) => presetClient.report(failure));
  });
}

// What the Save action needs of the presets.
export type SavingPresets = Pick<PresetClient, 'current' | 'savePreset' | 'report'>;

// The Save action (the top bar's Save, the presets panel's save buttons):
// saves over the loaded preset at once, or asks for a name. A failed save
// over the loaded preset shows in the panel's error line, as a failed load
// does: no dialog is open to show it, and the user must not believe it saved.
export function saveAction(openDialog: () => void, presets: SavingPresets = presetClient): void {
  const current = presets.current;
  if (current === null) openDialog();
  else presets.savePreset(current).catch((failure) => presets.report(failure));
}

export function saveTitle(current: string | null): string {
  return current !== null ? `Save changes to \u201c${current}\u201d` : 'Save as a preset';
}
