// The routing view, mounted on the page's patch store: source rows (on
// switch, selection, tap colours that follow a scheme change), the output
// picker's text and menu, and the output cards (selection, on switch, value).
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, within } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import RoutingView from './RoutingView.svelte';
import { patchStore, replacePatch, starterPatch } from '../../../model/patch.svelte';
import { liveStore } from '../../../model/live.svelte';
import { interfaceStore, type InterfaceInfo } from '../../../model/interface.svelte';
import type { Route } from '../../../model/types';
import { stubLayout, stubTwoSchemes } from '../../mountStubs';

beforeAll(() => {
  stubLayout();
  stubTwoSchemes();
});

afterEach(() => {
  cleanup();
  document.documentElement.removeAttribute('data-theme');
  liveStore.taps[0] = [0, 0, 0, 0];
  interfaceStore.info = null;
});

// The starter patch (sources 1 to 8, each tap A to its own output; sources
// 1 and 2 and outputs 1 and 2 on) with `routes` added.
function mount(routes: Route[] = []) {
  const patch = starterPatch();
  patch.routes.push(...routes);
  replacePatch(patch);
  const onselectsource = vi.fn();
  const onselectoutput = vi.fn();
  const view = render(RoutingView, { selectedSource: 0, selectedOutput: null, onselectsource, onselectoutput });
  return { view, onselectsource, onselectoutput };
}

// The first source row's tap dots and meter fills, as CSS colours.
function tapColours(container: HTMLElement) {
  const row = container.querySelector('.row')!;
  const dots = [...row.querySelectorAll<HTMLElement>('.tapname i')].map((i) => i.style.background);
  const fills = [...row.querySelectorAll<HTMLElement>('.fill')].map((f) => f.style.background);
  return { dots, fills };
}

describe('source rows', () => {
  it('colours the taps from the scheme and follows a scheme change', async () => {
    const { view } = mount();
    const dark = tapColours(view.container);
    expect(dark.dots).toEqual(['rgb(10, 20, 30)', 'rgb(20, 30, 40)', 'rgb(30, 40, 50)', 'rgb(40, 50, 60)']);
    expect(dark.fills).toEqual(dark.dots);
    document.documentElement.setAttribute('data-theme', 'light');
    await new Promise((done) => setTimeout(done)); // the attribute's observer
    flushSync();
    const light = tapColours(view.container);
    expect(light.dots).toEqual(['rgb(200, 100, 0)', 'rgb(133, 100, 67)', 'rgb(67, 100, 133)', 'rgb(0, 100, 200)']);
    expect(light.fills).toEqual(light.dots);
  });

  it('switches a source off and on, selects it by its name, and shows each tap live', async () => {
    const { view, onselectsource } = mount();
    const toggle = view.getByRole('checkbox', { name: '2 · Triangle on' });
    await fireEvent.click(toggle);
    expect(patchStore.sources[1].enabled).toBe(false);
    expect(toggle.closest('.row')!.classList.contains('off')).toBe(true);
    await fireEvent.click(view.getByTitle(/^2 · Triangle, .*Click to edit it$/));
    expect(onselectsource).toHaveBeenCalledWith(1);
    liveStore.taps[0] = [0.5, -0.25, 0, 1];
    flushSync();
    const titles = [...view.container.querySelectorAll('.row')[0].querySelectorAll('.meter[title]')].map((m) => m.getAttribute('title'));
    expect(titles).toEqual(['0.50', '-0.25', '0.00', '1.00']);
  });
});

describe('the output picker', () => {
  it.each([
    { name: 'no route', outputs: [], text: '—' },
    { name: 'one output', outputs: [3], text: 'Out 4' },
    { name: 'two outputs', outputs: [3, 7], text: '4, 8' },
    { name: 'three outputs', outputs: [3, 7, 9], text: '3 outs' },
  ])('shows $name as "$text"', ({ outputs, text }) => {
    const { view } = mount(outputs.map((index) => ({ from: 0, tap: 2, to: 'output', index, amount: 1 }) as Route));
    const picker = view.getAllByTitle(/^1 · Sine · C → /)[0];
    expect(picker.textContent!.trim()).toBe(text);
  });

  it('routes the tap to a ticked output, switching it on, and unroutes it again', async () => {
    const { view } = mount();
    const picker = view.getAllByTitle(/^1 · Sine · B → no output/)[0];
    await fireEvent.click(picker);
    const menu = view.getByRole('menu', { name: '1 · Sine · B to' });
    expect(patchStore.outputs[5].enabled).toBe(false);
    await fireEvent.click(within(menu).getByRole('menuitemcheckbox', { name: /Out 6/ }));
    expect(patchStore.routes.at(-1)).toEqual({ from: 0, tap: 1, to: 'output', index: 5, amount: 1 });
    expect(patchStore.outputs[5].enabled).toBe(true);
    expect(picker.textContent!.trim()).toBe('Out 6');
    await fireEvent.click(within(menu).getByRole('menuitemcheckbox', { name: /Out 6/ }));
    expect(patchStore.routes.some((r) => r.from === 0 && r.tap === 1)).toBe(false);
    expect(patchStore.outputs[5].enabled).toBe(true);
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(view.queryByRole('menu')).toBeNull();
  });
});

describe('output cards', () => {
  it('selects a card by click or Space, and its switch toggles the output without selecting it', async () => {
    const { view, onselectoutput } = mount();
    const card = view.getByTitle(/^Out 2: /);
    await fireEvent.click(within(card).getByRole('checkbox', { name: 'Out 2 on' }));
    expect(patchStore.outputs[1].enabled).toBe(false);
    expect(onselectoutput).not.toHaveBeenCalled();
    await fireEvent.click(card);
    await fireEvent.keyDown(card, { key: ' ' });
    expect(onselectoutput.mock.calls).toEqual([[1], [1]]);
  });

  // An interface with one jack, channel 1, running, not running yet, or
  // stopped by an error (the program then lists the jacks it ran with).
  const lost = 'The JACK server stopped, so \u201cES-8\u201d is no longer connected';
  const es8 = (running: boolean, error: string | null = null): InterfaceInfo => ({
    config: { device: 'ES-8', input: null, profile: 'es8', es5: null, es10: null, clock: null },
    status: { running, error, sampleRate: 48000, outputs: 8, inputs: 4 },
    devices: [{ name: 'ES-8', outputs: 8, inputs: 4, profile: 'es8' }],
    ports: [{ port: { type: 'channel', index: 0 }, label: 'ES-8 out 1', cv: true, gate: true }],
    inputs: [],
  });
  // `to`: the destination in the card's title, marked as the card's text is.
  it.each([
    { name: 'no interface', info: null, kind: 'cv', channel: 0, target: 'Channel 1 (not connected)', to: 'Channel 1 (not connected)', value: '' },
    { name: 'an interface that does not run', info: es8(false), kind: 'cv', channel: 0, target: 'ES-8 out 1 (not connected)', to: 'ES-8 out 1 (not connected)', value: '' },
    { name: 'a stopped interface', info: es8(false, lost), kind: 'cv', channel: 0, target: 'ES-8 out 1 (stopped)', to: 'ES-8 out 1 (stopped)', value: '' },
    { name: 'a stopped interface, a gate', info: es8(false, lost), kind: 'gate', channel: 0, target: 'Gate: ES-8 out 1 (stopped)', to: 'Gate: ES-8 out 1 (stopped)', value: '' },
    { name: 'a stopped interface without its channel', info: es8(false, lost), kind: 'cv', channel: 4, target: 'Channel 5 (not connected)', to: 'Channel 5 (not connected)', value: '' },
    { name: 'a running interface', info: es8(true), kind: 'cv', channel: 0, target: 'ES-8 out 1', to: 'ES-8 out 1', value: '0.0 V' },
    { name: 'no interface, a gate', info: null, kind: 'gate', channel: 0, target: 'Gate: Channel 1 (not connected)', to: 'Gate: Channel 1 (not connected)', value: '' },
    { name: 'a running interface, a gate', info: es8(true), kind: 'gate', channel: 0, target: 'Gate: ES-8 out 1', to: 'Gate: ES-8 out 1', value: 'High' },
    // MIDI goes where it goes whatever the interface does.
    { name: 'a stopped interface, MIDI', info: es8(false, lost), kind: 'midi', channel: 0, target: 'CC 17', to: 'CC 17 on channel 1', value: '64' },
  ] as const)('shows a $kind output with $name as going where it goes', ({ info, kind, channel, target, to, value }) => {
    interfaceStore.info = info ? structuredClone(info) : null;
    const { view } = mount();
    const dest = kind === 'midi' ? { kind } : { kind, port: { type: 'channel', index: channel } as const };
    Object.assign(patchStore.outputs[1], { dest, volts: [-5, 5], threshold: 0.3 });
    liveStore.outputs[1] = 0.5;
    flushSync();
    const card = view.getByTitle(/^Out 2: /);
    expect(card.querySelector('.target')!.textContent).toBe(target);
    expect(card.querySelector('.value')!.textContent).toBe(value);
    expect(card.title).toBe(`Out 2: from 2A, to ${to}. Click to edit it`);
    liveStore.outputs[1] = 0;
  });
});
