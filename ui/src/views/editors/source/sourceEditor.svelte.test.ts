// The source editor, mounted on the page's patch store: its controls write
// the source they edit (shape, on switch, rate mode, resolution, remove) and
// show what the patch holds, for the first source and another one.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import SourceEditor from './SourceEditor.svelte';
import { patchStore, replacePatch, starterPatch } from '../../../model/patch.svelte';
import { interfaceStore, type InterfaceInfo } from '../../../model/interface.svelte';
import { stubLayout } from '../../mountStubs';

beforeAll(stubLayout);
afterEach(() => {
  cleanup();
  interfaceStore.info = null;
});

function mount(index: number) {
  replacePatch(starterPatch());
  const onremoved = vi.fn();
  const view = render(SourceEditor, { index, onremoved });
  return { view, onremoved, source: () => patchStore.sources[index] };
}

const pressed = (group: string) =>
  within(screen.getByRole('group', { name: group }))
    .getAllByRole('button')
    .filter((b) => b.getAttribute('aria-pressed') === 'true')
    .map((b) => b.textContent!.trim());

describe('the source editor', () => {
  it.each([
    { index: 0, wave: 'Saw', chaos: 'Lorenz' },
    { index: 1, wave: 'Square', chaos: 'Pendulum' },
  ])('source $index: the shape buttons choose the shape and show it chosen', async ({ index, wave, chaos }) => {
    const { source } = mount(index);
    await fireEvent.click(within(screen.getByRole('group', { name: 'Wave shapes' })).getByRole('button', { name: new RegExp(wave) }));
    expect(pressed('Wave shapes')).toEqual([wave]);
    expect(source().shape.kind).toBe(wave.toLowerCase());
    await fireEvent.click(within(screen.getByRole('group', { name: 'Chaotic systems' })).getByRole('button', { name: new RegExp(chaos) }));
    expect(pressed('Wave shapes')).toEqual([]);
    expect(pressed('Chaotic systems')).toEqual([chaos]);
    expect(source().shape.kind).toBe(chaos.toLowerCase());
  });

  it('switches the source off and on, and follows a change made elsewhere', async () => {
    const { source } = mount(1);
    const on = screen.getByRole('checkbox', { name: 'On' }) as HTMLInputElement;
    await fireEvent.click(on);
    expect(source().enabled).toBe(false);
    source().enabled = true;
    flushSync();
    expect(on.checked).toBe(true);
  });

  it('switches the rate between free and clocked', async () => {
    const { source } = mount(0);
    expect(pressed('Rate')).toEqual(['Free']);
    await fireEvent.click(screen.getByRole('button', { name: 'Clocked' }));
    expect(source().rate.mode).toBe('sync');
    expect(pressed('Rate')).toEqual(['Clocked']);
    await fireEvent.click(screen.getByRole('button', { name: 'Free' }));
    expect(source().rate.mode).toBe('free');
  });

  it('sets the resolution in bits', async () => {
    const { source } = mount(0);
    await fireEvent.change(screen.getByRole('combobox', { name: 'Resolution' }), { target: { value: '3' } });
    expect(source().bits).toBe(3);
  });

  it('offers Remove on every source but the first, and removes the source', async () => {
    mount(0);
    expect(screen.queryByRole('button', { name: 'Remove' })).toBeNull();
    cleanup();
    const { onremoved, source } = mount(1);
    await fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    expect(source().enabled).toBe(false);
    expect(patchStore.routes.some((r) => r.from === 1)).toBe(false);
    expect(onremoved).toHaveBeenCalledTimes(1);
  });
});

describe('a CV input source', () => {
  // An ES-8 with two inputs, running or stopped by an error (the program
  // then lists the inputs it ran with).
  const es8 = (running: boolean): InterfaceInfo => ({
    config: { device: 'ES-8', input: null, profile: 'es8', es5: null, es10: null, clock: null },
    status: { running, error: running ? null : 'The JACK server stopped, so \u201cES-8\u201d is no longer connected', sampleRate: 48000, outputs: 8, inputs: 4 },
    devices: [],
    ports: [],
    inputs: [
      { channel: 0, label: 'ES-8 in 1' },
      { channel: 1, label: 'ES-8 in 2' },
    ],
  });
  it.each([
    { name: 'no interface', info: null, channel: 1, shown: 'Input 2 (not connected)' },
    { name: 'a running interface', info: es8(true), channel: 1, shown: 'ES-8 in 2' },
    { name: 'a stopped interface', info: es8(false), channel: 1, shown: 'ES-8 in 2 (stopped)' },
    { name: 'a stopped interface without that input', info: es8(false), channel: 5, shown: 'Input 6 (not connected)' },
  ])('with $name names its input "$shown"', ({ info, channel, shown }) => {
    interfaceStore.info = info;
    const { source } = mount(0);
    source().shape = { kind: 'cvIn', channel };
    flushSync();
    expect((screen.getByRole('combobox', { name: 'Which input' }) as HTMLSelectElement).selectedOptions[0].textContent).toBe(shown);
  });
});
