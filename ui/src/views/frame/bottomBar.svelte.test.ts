// The bottom bar, mounted: typed and tapped tempo, the followed tempo's form,
// the clock source forms and the MIDI choices.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import Harness from './BottomBarHarness.test.svelte';
import { interfaceStore, type InterfaceInfo } from '../../model/interface.svelte';

function makeState() {
  const state = $state({
    patch: { tempo: 120 },
    live: { clock: null as number | null, clockPlaying: false, beat: null as number | null },
    midi: {
      outputs: ['Synth A', 'Synth B'],
      chosen: 'Synth A' as string | null,
      inputs: ['Keys'],
      input: null as string | null,
      error: '',
      outputError: null as string | null,
      inputError: null as string | null,
      outputRefused: null as string | null,
      inputRefused: null as string | null,
    },
  });
  return state;
}

afterEach(() => {
  cleanup();
  interfaceStore.info = null;
  vi.restoreAllMocks();
});

describe('tempo', () => {
  it.each([
    ['12.6', 20],
    ['145.4', 145],
    ['', 120],
    ['abc', 120],
    ['1e9', 300],
    ['-40', 20],
  ])('typing "%s" and leaving the field sets %i and commits', async (text, tempo) => {
    const state = makeState();
    const commit = vi.fn();
    render(Harness, { state, commit });
    const field = screen.getByRole('spinbutton', { name: 'Tempo (BPM)' }) as HTMLInputElement;
    await fireEvent.input(field, { target: { value: text } });
    expect(commit).not.toHaveBeenCalled();
    await fireEvent.change(field, { target: { value: text } });
    expect(state.patch.tempo).toBe(tempo);
    expect(field.value).toBe(String(tempo));
    expect(commit).toHaveBeenCalledTimes(1);
  });

  it('follows the field while typing a number', async () => {
    const state = makeState();
    render(Harness, { state, commit: () => {} });
    await fireEvent.input(screen.getByRole('spinbutton', { name: 'Tempo (BPM)' }), { target: { value: '97' } });
    expect(state.patch.tempo).toBe(97);
  });

  it('sets the tempo from the second press of Tap', async () => {
    const state = makeState();
    const commit = vi.fn();
    const now = vi.spyOn(performance, 'now');
    render(Harness, { state, commit });
    const tap = screen.getByRole('button', { name: 'Tap' });
    for (const t of [10_000, 10_500]) {
      now.mockReturnValue(t);
      await fireEvent.pointerDown(tap, { button: 0 });
    }
    expect(state.patch.tempo).toBe(120);
    now.mockReturnValue(10_600);
    await fireEvent.pointerDown(tap, { button: 0 });
    expect(state.patch.tempo).toBe(200);
    expect(commit).toHaveBeenCalledTimes(2);
  });

  it('shows a followed tempo in a disabled field with where it comes from', async () => {
    const state = makeState();
    render(Harness, { state, commit: () => {} });
    state.live.clock = 119.96;
    state.live.clockPlaying = true;
    state.live.beat = 4.05;
    flushSync();
    const field = screen.getByRole('textbox', { name: 'Tempo from MIDI clock (BPM)' }) as HTMLInputElement;
    expect([field.value, field.disabled]).toEqual(['120', true]);
    expect(screen.getByText('from MIDI clock, playing')).toBeTruthy();
    expect(document.querySelector('.lamp.lit')).toBeTruthy();
    state.live.clock = 0;
    flushSync();
    expect(screen.getByRole('spinbutton', { name: 'Tempo (BPM)' })).toBeTruthy();
  });
});

describe('clock source and outputs', () => {
  const running = (clock: InterfaceInfo['config']['clock']): InterfaceInfo => ({
    config: { device: 'ES-8', input: null, profile: 'es8', es5: null, es10: null, clock },
    status: { running: true, error: null, sampleRate: 48000, outputs: 16, inputs: 12 },
    devices: [],
    ports: [],
    inputs: [{ channel: 2, label: 'ES-8 in 3' }],
  });

  it('replaces the MIDI clock choice by the clock input while a CV clock runs', async () => {
    const state = makeState();
    const openInterface = vi.fn();
    interfaceStore.info = running({ channel: 2, ppqn: 4, reset: null });
    render(Harness, { state, commit: () => {}, openInterface });
    expect(screen.queryByRole('combobox', { name: 'MIDI clock input' })).toBeNull();
    state.live.clock = 99.54;
    flushSync();
    expect((screen.getByRole('textbox', { name: 'Tempo from MIDI clock (BPM)' }) as HTMLInputElement).value).toBe('99.5');
    expect(screen.getByText('from the clock in')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Clock from ES-8 in 3, 4 ppqn' }));
    expect(screen.getByRole('button', { name: 'CV: ES-8' }).title).toBe('CV on ES-8');
    await fireEvent.click(screen.getByRole('button', { name: 'CV: ES-8' }));
    expect(openInterface).toHaveBeenCalledTimes(2);
  });

  it('chooses MIDI ports by name, Nowhere as null, and offers no CV button in a browser', async () => {
    const state = makeState();
    const chooseOutput = vi.fn();
    const chooseInput = vi.fn();
    render(Harness, { state, commit: () => {}, chooseOutput, chooseInput, desktop: false });
    expect((screen.getByRole('combobox', { name: 'MIDI output' }) as HTMLSelectElement).value).toBe('Synth A');
    await fireEvent.change(screen.getByRole('combobox', { name: 'MIDI output' }), { target: { value: '' } });
    await fireEvent.change(screen.getByRole('combobox', { name: 'MIDI clock input' }), { target: { value: 'Keys' } });
    expect(chooseOutput).toHaveBeenCalledWith(null);
    expect(chooseInput).toHaveBeenCalledWith('Keys');
    expect(screen.queryByRole('button', { name: /^CV/ })).toBeNull();
  });

  // What the port choices show is what the engine uses: a chosen port that
  // left the list is named as missing, and a choice shows the new port only
  // once the engine has taken it.
  const shown = (name: string) => {
    const select = screen.getByRole('combobox', { name }) as HTMLSelectElement;
    return select.selectedOptions[0]?.textContent;
  };
  it.each([
    { select: 'MIDI output', list: 'outputs', used: 'chosen' },
    { select: 'MIDI clock input', list: 'inputs', used: 'input' },
  ] as const)('$select: names a chosen port that is gone as missing', async ({ select, list, used }) => {
    const state = makeState();
    state.midi[used] = 'Synth C';
    render(Harness, { state, commit: () => {} });
    expect(shown(select)).toBe('Synth C (missing)');
    state.midi[list] = [...state.midi[list], 'Synth C'];
    flushSync();
    expect(shown(select)).toBe('Synth C');
    expect(screen.queryByText(/\(missing\)/)).toBeNull();
  });

  it.each([
    { select: 'MIDI output', prop: 'chooseOutput', used: 'chosen' },
    { select: 'MIDI clock input', prop: 'chooseInput', used: 'input' },
  ] as const)('$select: shows the port in use until the engine takes the new one', async ({ select, prop, used }) => {
    const state = makeState();
    state.midi.inputs = ['Keys', 'Synth B'];
    state.midi.input = 'Keys';
    let take = (_name: string | null) => {};
    render(Harness, { state, commit: () => {}, [prop]: (name: string | null) => (take = () => (state.midi[used] = name)) });
    const before = shown(select);
    await fireEvent.change(screen.getByRole('combobox', { name: select }), { target: { value: 'Synth B' } });
    expect(shown(select)).toBe(before); // the choice failed, or is still under way
    take(null);
    flushSync();
    expect(shown(select)).toBe('Synth B');
  });

  // A port lost with its server shows as lost with why, whether or not its
  // name is still listed, and choosing its name again asks for it again.
  const lostText = (name: string) => `The JACK server stopped, so \u201c${name}\u201d is no longer connected`;
  const output = { select: 'MIDI output', prop: 'chooseOutput', used: 'chosen', error: 'outputError', list: 'outputs', short: 'JACK stopped: MIDI out lost' } as const;
  const input = { select: 'MIDI clock input', prop: 'chooseInput', used: 'input', error: 'inputError', list: 'inputs', short: 'JACK stopped: clock in lost' } as const;
  it.each([
    { ...output, listed: true },
    { ...output, listed: false },
    { ...input, listed: true },
    { ...input, listed: false },
  ])('$select, lost port listed $listed: shown lost, and one choice of its name asks for it', async ({ select, prop, used, error, list, short, listed }) => {
    const state = makeState();
    const choose = vi.fn();
    state.midi[used] = 'Keys';
    state.midi[list] = listed ? ['Keys', 'Synth B'] : ['Synth B'];
    render(Harness, { state, commit: () => {}, [prop]: choose });
    const working = listed ? 'Keys' : 'Keys (missing)';
    expect(shown(select)).toBe(working);
    expect(screen.queryByRole('status')).toBeNull();
    state.midi[error] = lostText('Keys');
    flushSync();
    expect(shown(select)).toBe('Keys (lost)');
    // What happened in a few words; the program's sentence in the title.
    expect(screen.getByRole('status').textContent!.trim()).toBe(short);
    expect(screen.getByRole('status').title).toBe(lostText('Keys'));
    const choice = screen.getByRole('combobox', { name: select }) as HTMLSelectElement;
    expect([...choice.options].map((o) => o.textContent)).toEqual(['Nowhere', 'Keys (lost)', 'Keys', 'Synth B']);
    await fireEvent.change(choice, { target: { value: 'Keys' } });
    expect(choose.mock.calls).toEqual([['Keys']]);
    // The choice shows the lost port until the engine has it open again.
    expect(shown(select)).toBe('Keys (lost)');
    state.midi[error] = null;
    flushSync();
    expect(shown(select)).toBe(working);
    expect(screen.queryByRole('status')).toBeNull();
  });

  // Every lost port comes back in one step from beside the error that names
  // it: also the clock input, whose choice is hidden while a CV clock is in
  // use. The step asks for the chosen ports again by name and nothing else.
  it.each([
    { lost: 'the clock input behind a CV clock', cv: true, input: true, output: false, title: 'the MIDI clock input \u201cKeys\u201d' },
    { lost: 'the output', cv: false, input: false, output: true, title: 'the MIDI output \u201cSynth A\u201d' },
    {
      lost: 'the output and the clock input',
      cv: true,
      input: true,
      output: true,
      title: 'the MIDI output \u201cSynth A\u201d and the MIDI clock input \u201cKeys\u201d',
    },
  ])('$lost: Reconnect beside the error asks for it again', async ({ cv, input, output, title }) => {
    const state = makeState();
    const chooseInput = vi.fn();
    const chooseOutput = vi.fn();
    const openInterface = vi.fn();
    state.midi.input = 'Keys';
    if (cv) interfaceStore.info = running({ channel: 2, ppqn: 4, reset: null });
    render(Harness, { state, commit: () => {}, chooseInput, chooseOutput, openInterface });
    expect(screen.queryByRole('button', { name: 'Reconnect' })).toBeNull();
    if (input) state.midi.inputError = lostText('Keys');
    if (output) state.midi.outputError = lostText('Synth A');
    flushSync();
    expect(screen.queryByRole('combobox', { name: 'MIDI clock input' }) === null).toBe(cv);
    // Its title also says what went wrong: the button stands in for the
    // error's mark where the bar is narrow.
    const reconnect = screen.getByRole('button', { name: 'Reconnect' });
    const errors = [output && lostText('Synth A'), input && lostText('Keys')].filter(Boolean);
    expect(reconnect.title).toBe([...errors, `Open ${title} again`].join('\n'));
    await fireEvent.click(reconnect);
    expect(chooseInput.mock.calls).toEqual(input ? [['Keys']] : []);
    expect(chooseOutput.mock.calls).toEqual(output ? [['Synth A']] : []);
    expect(openInterface).not.toHaveBeenCalled();
    // The engine has the ports open again: the error and the button go.
    state.midi.inputError = null;
    state.midi.outputError = null;
    flushSync();
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Reconnect' })).toBeNull();
    if (cv) expect(screen.getByRole('button', { name: 'Clock from ES-8 in 3, 4 ppqn' })).toBeTruthy();
  });

  it('says once that the output and the clock input on one port were lost', () => {
    const state = makeState();
    state.midi.chosen = 'Keys';
    state.midi.input = 'Keys';
    render(Harness, { state, commit: () => {} });
    state.midi.outputError = lostText('Keys');
    state.midi.inputError = lostText('Keys');
    flushSync();
    expect(screen.getByRole('status').textContent!.trim()).toBe('JACK stopped: MIDI out and clock in lost');
    expect(screen.getByRole('status').title).toBe(lostText('Keys'));
    expect(screen.getByRole('button', { name: 'Reconnect' }).title).toBe(
      `${lostText('Keys')}\nOpen the MIDI output \u201cKeys\u201d and the MIDI clock input \u201cKeys\u201d again`,
    );
  });

  // Reconnect pressed while the server is still down: the choices, the red
  // text and Reconnect stay, and the text says why they did not open.
  it('says why a Reconnect was refused and keeps the way back', async () => {
    const state = makeState();
    const noJack =
      'MIDI support could not be initialized: MIDI goes through JACK (LUMERAND_MIDI_API=jack) and no JACK server is running. Start one, then press the refresh button beside \u201cSend to\u201d to list the MIDI ports again.';
    const chooseOutput = vi.fn(() => (state.midi.outputRefused = noJack));
    const chooseInput = vi.fn(() => {
      state.midi.inputRefused = noJack;
      state.midi.inputError = noJack; // the program keeps the input chosen, with why
    });
    state.midi.input = 'Keys';
    render(Harness, { state, commit: () => {}, chooseInput, chooseOutput });
    state.midi.outputError = lostText('Synth A');
    state.midi.inputError = lostText('Keys');
    flushSync();
    await fireEvent.click(screen.getByRole('button', { name: 'Reconnect' }));
    flushSync();
    const status = screen.getByRole('status');
    expect(status.textContent!.trim()).toBe('Reconnect failed: no JACK server');
    expect(status.title).toBe(`${lostText('Synth A')}\n${noJack}`);
    expect(shown('MIDI output')).toBe('Synth A (lost)');
    expect(shown('MIDI clock input')).toBe('Keys (lost)');
    await fireEvent.click(screen.getByRole('button', { name: 'Reconnect' }));
    expect(chooseOutput.mock.calls).toEqual([['Synth A'], ['Synth A']]);
    expect(chooseInput.mock.calls).toEqual([['Keys'], ['Keys']]);
  });

  it('offers a name that several ports share once', () => {
    const state = makeState();
    state.midi.outputs = ['Synth A', 'Synth B', 'Synth A'];
    render(Harness, { state, commit: () => {} });
    const choice = screen.getByRole('combobox', { name: 'MIDI output' }) as HTMLSelectElement;
    expect([...choice.options].map((o) => o.textContent)).toEqual(['Nowhere', 'Synth A', 'Synth B']);
  });

  it('shows why MIDI ports could not be listed where the MIDI choices are', async () => {
    const state = makeState();
    render(Harness, { state, commit: () => {} });
    state.midi.error = 'Waiting for permission to use MIDI\u2026';
    flushSync();
    expect(screen.getByRole('status').textContent!.trim()).toBe('Waiting for permission to use MIDI\u2026');
    // Refresh, beside it, is the way back from a listing that failed.
    expect(screen.queryByRole('button', { name: 'Reconnect' })).toBeNull();
    state.midi.outputError = lostText('Synth A');
    flushSync();
    const status = screen.getByRole('status');
    expect(status.textContent!.trim()).toBe('JACK stopped: MIDI out lost');
    expect(status.title).toBe(`Waiting for permission to use MIDI\u2026\n${lostText('Synth A')}`);
  });

  it.each([
    { status: 'stopped by an error', running: false, error: 'The JACK server stopped', text: 'CV: ES-8 (stopped)', lit: false },
    { status: 'running', running: true, error: null, text: 'CV: ES-8', lit: true },
    { status: 'not running yet, without an error', running: false, error: null, text: 'CV', lit: false },
  ])('the CV button of an interface $status', async ({ running: runs, error, text, lit }) => {
    const state = makeState();
    const openInterface = vi.fn();
    interfaceStore.info = { ...running(null), status: { running: runs, error, sampleRate: 0, outputs: 0, inputs: 0 } };
    render(Harness, { state, commit: () => {}, openInterface });
    const button = screen.getByRole('button', { name: text });
    expect(button.querySelector('.led')!.classList.contains('on')).toBe(lit);
    if (error) expect(button.title).toBe(`CV on ES-8 stopped: ${error}`);
    await fireEvent.click(button);
    expect(openInterface).toHaveBeenCalledTimes(1);
  });
});
