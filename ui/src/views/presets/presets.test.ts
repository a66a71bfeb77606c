// The presets panel and the save dialog in the browser host (presets in
// local storage): renames that send nothing, deleting the loaded preset, the
// replacement note, the store's refusal and the question before discarding.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { tick } from 'svelte';
import { presetClient } from '../../model/presets.svelte';
import { patchStore, commit } from '../../model/patch.svelte';
import PresetsPanel from './PresetsPanel.svelte';
import SaveDialog from './SaveDialog.svelte';
import { confirmDiscard, discardMessage, loadPresetAsking, saveAction } from './confirmDiscard';

async function freshPresets(...names: string[]) {
  localStorage.clear();
  presetClient.detachPreset();
  for (const name of names) await presetClient.savePreset(name);
  presetClient.detachPreset();
  await presetClient.refreshPresets();
}

function panel() {
  const onload = vi.fn();
  render(PresetsPanel, { onselectsource: () => {}, onload, onsave: () => {}, onhide: () => {} });
  return { onload };
}

beforeEach(() => freshPresets());
afterEach(() => cleanup());

describe('the presets panel', () => {
  it('shows only the unsaved patch when there are no presets and none is loaded', () => {
    panel();
    expect(screen.getByText('Untitled')).toBeTruthy();
    expect(screen.getByText('unsaved')).toBeTruthy();
    expect(screen.queryByText('No presets yet.')).toBeNull();
  });

  it.each([['Bass'], ['   '], ['']])('renaming "Bass" to %j sends no rename', async (text) => {
    await freshPresets('Bass');
    const rename = vi.spyOn(presetClient, 'renamePreset');
    panel();
    await fireEvent.click(screen.getByLabelText('Rename Bass'));
    const field = screen.getByLabelText('Preset name') as HTMLInputElement;
    expect(field.value).toBe('Bass');
    await fireEvent.input(field, { target: { value: text } });
    await fireEvent.keyDown(field, { key: 'Enter' });
    expect(rename).not.toHaveBeenCalled();
    rename.mockRestore();
  });

  it('shows a refused rename in its error line and keeps the preset loaded under a new name', async () => {
    await freshPresets('Bass', 'Lead');
    await presetClient.loadPreset('Bass');
    panel();
    await fireEvent.click(screen.getByLabelText('Rename Bass'));
    const field = screen.getByLabelText('Preset name');
    await fireEvent.input(field, { target: { value: 'Lead' } });
    await fireEvent.keyDown(field, { key: 'Enter' });
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('There\u2019s already a preset called \u201cLead\u201d'.replace('\u2019', "'")));
    await fireEvent.click(screen.getByLabelText('Rename Bass'));
    await fireEvent.input(screen.getByLabelText('Preset name'), { target: { value: ' Deep bass ' } });
    await fireEvent.blur(screen.getByLabelText('Preset name'));
    await waitFor(() => expect(presetClient.current).toBe('Deep bass'));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('leaves the patch as an unsaved patch when the loaded preset is deleted', async () => {
    await freshPresets('Bass');
    await presetClient.loadPreset('Bass');
    const before = JSON.stringify(patchStore);
    panel();
    await fireEvent.click(screen.getByLabelText('Delete Bass'));
    await waitFor(() => expect(screen.getByText('Untitled')).toBeTruthy());
    expect(JSON.stringify(patchStore)).toBe(before);
    expect(presetClient.current).toBeNull();
  });

  it('asks to load another preset by its chevron or name, and not the loaded one', async () => {
    await freshPresets('Bass', 'Lead');
    await presetClient.loadPreset('Bass');
    const { onload } = panel();
    await fireEvent.click(screen.getByTitle('The loaded preset'));
    expect(onload).not.toHaveBeenCalled();
    for (const button of screen.getAllByTitle('Load Lead')) await fireEvent.click(button);
    expect(onload.mock.calls).toEqual([['Lead'], ['Lead']]);
    await fireEvent.click(screen.getByTitle('Hide its sources'));
    expect(screen.getByTitle('Show its sources')).toBeTruthy();
    expect(onload).toHaveBeenCalledTimes(2);
  });
});

describe('the save dialog', () => {
  it('notes a replacement only for another existing preset', async () => {
    await freshPresets('Bass', 'Lead');
    render(SaveDialog, { current: 'Bass', save: async () => {}, onclose: () => {} });
    const field = screen.getByLabelText('Preset name');
    await fireEvent.input(field, { target: { value: ' Lead ' } });
    expect(screen.getByText('A preset called \u201cLead\u201d exists: saving replaces it.')).toBeTruthy();
    await fireEvent.input(field, { target: { value: 'Bass' } });
    expect(screen.queryByText(/exists: saving replaces it/)).toBeNull();
  });

  it('keeps the store\u2019s refusal in the dialog and saves nothing while the name is blank', async () => {
    const refusal = 'The name \u201ca/b\u201d can\u2019t be used for a preset';
    const save = vi.fn(async () => Promise.reject(refusal));
    const onclose = vi.fn();
    render(SaveDialog, { save, onclose });
    const button = screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    await fireEvent.input(screen.getByLabelText('Preset name'), { target: { value: 'a/b' } });
    await fireEvent.click(button);
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe(refusal));
    expect(onclose).not.toHaveBeenCalled();
  });
});

describe('replacing the patch', () => {
  it('runs at once after a save, and asks after one more edit', async () => {
    await presetClient.savePreset('Bass');
    const run = vi.fn();
    expect(confirmDiscard('Load \u201cLead\u201d?', 'Load', run)).toBeNull();
    expect(run).toHaveBeenCalledTimes(1);
    patchStore.tempo = patchStore.tempo === 99 ? 98 : 99;
    commit();
    await tick();
    const asked = confirmDiscard('Load \u201cLead\u201d?', 'Load', run);
    expect(asked?.message).toBe('This discards your changes to \u201cBass\u201d. Save first if you want to keep it.');
    expect(run).toHaveBeenCalledTimes(1);
    expect(discardMessage(null)).toBe('This discards this unsaved patch. Save first if you want to keep it.');
  });

  it('shows a failed load in the panel and clears it with the next load', async () => {
    await presetClient.savePreset('Bass');
    panel();
    expect(loadPresetAsking('Gone')).toBeNull();
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', "There's no preset called \u201cGone\u201d");
    expect(presetClient.current).toBe('Bass');
    loadPresetAsking('Bass');
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
  });

  it('shows a failed load even while a refused rename was showing', async () => {
    await freshPresets('Bass', 'Lead');
    await presetClient.loadPreset('Bass');
    panel();
    await fireEvent.click(screen.getByLabelText('Rename Bass'));
    await fireEvent.input(screen.getByLabelText('Preset name'), { target: { value: 'Lead' } });
    await fireEvent.keyDown(screen.getByLabelText('Preset name'), { key: 'Enter' });
    await waitFor(() => expect(screen.getByRole('alert').textContent).toContain('Lead'));
    expect(loadPresetAsking('Gone')).toBeNull();
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe("There's no preset called \u201cGone\u201d"));
  });

  it('shows a failed quick save in the panel, keeps the preset state, and clears it with the next save', async () => {
    await freshPresets('Bass');
    await presetClient.loadPreset('Bass');
    patchStore.tempo = patchStore.tempo === 99 ? 98 : 99;
    commit();
    panel();
    const openDialog = vi.fn();
    const save = vi.spyOn(presetClient, 'savePreset').mockRejectedValueOnce('The preset \u201cBass\u201d couldn\u2019t be written: disk full');
    saveAction(openDialog);
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', 'The preset \u201cBass\u201d couldn\u2019t be written: disk full');
    expect(save).toHaveBeenCalledWith('Bass');
    expect(presetClient.isDirty()).toBe(true);
    saveAction(openDialog);
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
    expect(presetClient.isDirty()).toBe(false);
    expect(openDialog).not.toHaveBeenCalled();
    save.mockRestore();
  });
});
