// The output editor, mounted on the page's patch store: where a CV or gate
// output goes with and without a running interface, the route chips in the
// scheme's tap colours, the MIDI fields' typed numbers and the quantizer
// section that only a routed value has.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import OutputEditor from './OutputEditor.svelte';
import { patchStore, replacePatch, starterPatch } from '../../../model/patch.svelte';
import { liveStore } from '../../../model/live.svelte';
import { interfaceStore, type InterfaceInfo } from '../../../model/interface.svelte';
import type { Output, Route } from '../../../model/types';
import { stubLayout, stubTwoSchemes } from '../../mountStubs';

beforeAll(() => {
  stubLayout();
  stubTwoSchemes();
});

afterEach(() => {
  cleanup();
  interfaceStore.info = null;
  liveStore.outputs[0] = 0;
  document.documentElement.removeAttribute('data-theme');
});

// Output 1 of the starter patch with these fields, and these routes.
function mount(fields: Partial<Output>, routes: Route[] = []) {
  const patch = starterPatch();
  Object.assign(patch.outputs[0], fields);
  patch.routes = routes;
  replacePatch(patch);
  const onopeninterface = vi.fn();
  const view = render(OutputEditor, { index: 0, onopeninterface, onremoved: () => {} });
  return { view, onopeninterface };
}

// An ES-8 with one jack, channel 1: running, not running yet, or stopped by
// an error (the program then lists the jacks it ran with).
const LOST = 'The JACK server stopped, so \u201cES-8\u201d is no longer connected';
const es8 = (running: boolean, error: string | null = null): InterfaceInfo => ({
  config: { device: 'ES-8', input: null, profile: 'es8', es5: null, es10: null, clock: null },
  status: { running, error, sampleRate: 48000, outputs: 8, inputs: 4 },
  devices: [{ name: 'ES-8', outputs: 8, inputs: 4, profile: 'es8' }],
  ports: [{ port: { type: 'channel', index: 0 }, label: 'ES-8 out 1', cv: true, gate: true }],
  inputs: [],
});

describe('an output on a jack', () => {
  it.each([
    { name: 'no interface', info: null, channel: 0, device: 'None set up', head: 'Channel 1 (not connected)', value: '' },
    { name: 'an interface that does not run', info: es8(false), channel: 0, device: 'None set up', head: 'ES-8 out 1 (not connected)', value: '' },
    { name: 'a stopped interface', info: es8(false, LOST), channel: 0, device: 'ES-8 (stopped)', head: 'ES-8 out 1 (stopped)', value: '' },
    { name: 'a stopped interface without its channel', info: es8(false, LOST), channel: 4, device: 'ES-8 (stopped)', head: 'Channel 5 (not connected)', value: '' },
    { name: 'a running interface', info: es8(true), channel: 0, device: 'ES-8', head: 'ES-8 out 1', value: '2.50 V' },
    { name: 'a running interface without its channel', info: es8(true), channel: 4, device: 'ES-8', head: 'Channel 5 (not connected)', value: '' },
  ])('with $name names "$device" and shows where it goes', ({ info, channel, device, head, value }) => {
    interfaceStore.info = info;
    liveStore.outputs[0] = 0.75;
    const { view } = mount({ dest: { kind: 'cv', port: { type: 'channel', index: channel } }, volts: [-5, 5] });
    expect(view.container.querySelector('.device')!.textContent).toBe(device);
    expect(view.container.querySelector('.titlebar .faint')!.textContent).toBe(head);
    expect(view.container.querySelector('.valuetext')!.textContent).toBe(value);
    // The jack choice shows the same: a jack of an interface that does not
    // run is not reached, even though the device lists it.
    expect((screen.getByRole('combobox', { name: 'Jack' }) as HTMLSelectElement).selectedOptions[0].textContent).toBe(head);
  });

  it('drops its value and names the interface and its jack stopped as soon as the running interface stops', () => {
    interfaceStore.info = es8(true);
    liveStore.outputs[0] = 0.75;
    const { view } = mount({ dest: { kind: 'gate', port: { type: 'channel', index: 0 } } });
    expect(view.container.querySelector('.valuetext')!.textContent).toBe('High');
    interfaceStore.info = es8(false, LOST);
    flushSync();
    expect(view.container.querySelector('.valuetext')!.textContent).toBe('');
    expect(view.container.querySelector('.titlebar .faint')!.textContent).toBe('Gate: ES-8 out 1 (stopped)');
    const device = view.container.querySelector<HTMLElement>('.device')!;
    expect(device.textContent).toBe('ES-8 (stopped)');
    expect(device.title).toBe(`ES-8 stopped: ${LOST}`);
  });

  it('opens the CV interface dialog from the Interface row', async () => {
    const { onopeninterface } = mount({ dest: { kind: 'gate', port: { type: 'channel', index: 0 } } });
    await fireEvent.click(screen.getByRole('button', { name: 'Change' }));
    expect(onopeninterface).toHaveBeenCalledTimes(1);
  });
});

describe('what it sends', () => {
  const routes: Route[] = [
    { from: 0, tap: 0, to: 'output', index: 0, amount: 1 },
    { from: 1, tap: 3, to: 'output', index: 0, amount: 0.5 },
  ];

  it('puts a chip in its tap colour for each route in, following a scheme change', async () => {
    const { view } = mount({}, routes);
    const chips = () => [...view.container.querySelectorAll('.chip')].map((c) => [c.textContent, (c.querySelector('i') as HTMLElement).style.background]);
    expect(chips()).toEqual([
      ['1 · Sine · A', 'rgb(10, 20, 30)'],
      ['2 · Triangle · D at 50%', 'rgb(40, 50, 60)'],
    ]);
    document.documentElement.setAttribute('data-theme', 'light');
    await new Promise((done) => setTimeout(done));
    flushSync();
    expect(chips().map(([, colour]) => colour)).toEqual(['rgb(200, 100, 0)', 'rgb(0, 100, 200)']);
  });

  it.each([
    { signal: 'routed', quantize: true },
    { signal: 'clock', quantize: false },
    { signal: 'run', quantize: false },
  ])('$signal: the Quantize section shows only for a routed value', async ({ signal, quantize }) => {
    mount({}, routes);
    await fireEvent.change(screen.getByRole('combobox', { name: 'What it sends' }), { target: { value: signal } });
    expect(patchStore.outputs[0].signal.kind).toBe(signal);
    expect(screen.queryByRole('combobox', { name: 'Scale' }) !== null).toBe(quantize);
  });
});

describe('MIDI fields', () => {
  it.each([
    { field: 'MIDI channel', typed: '0', shown: '1', stored: { channel: 0 } },
    { field: 'MIDI channel', typed: '17', shown: '16', stored: { channel: 15 } },
    { field: 'CC number', typed: '200', shown: '127', stored: { cc: 127 } },
  ])('typing $typed into $field shows $shown', async ({ field, typed, shown, stored }) => {
    mount({});
    const input = screen.getByRole('spinbutton', { name: field }) as HTMLInputElement;
    await fireEvent.change(input, { target: { value: typed } });
    expect(input.value).toBe(shown);
    expect(patchStore.outputs[0]).toMatchObject(stored);
  });
});

describe('the Scala tuning chooser', () => {
  it('offers .scl files, named also by the type the desktop window filters on, and loads the chosen one', async () => {
    mount({ dest: { kind: 'midiNote' }, volts: [-1, 1], quantize: { scale: 'scala', root: 2 } });
    const button = screen.getByRole('button', { name: 'Load .scl' });
    const chooser = button.parentElement!.querySelector('input[type="file"]') as HTMLInputElement;
    expect(chooser.accept.split(',')).toEqual(['.scl', 'text/x-scala-tuning']);
    const file = new File(['Fifths\n1\n3/2\n'], 'fifths.scl');
    Object.defineProperty(chooser, 'files', { configurable: true, value: [file] });
    await fireEvent.change(chooser);
    await vi.waitFor(() => expect(patchStore.outputs[0].quantize).toEqual({ scale: 'scala', root: 2, tuning: { name: 'Fifths', cents: [701.955] } }));
  });
});
