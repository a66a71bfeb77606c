// The CV interface and settings dialogs, mounted: what each change sends,
// what the dialogs show for the settings the program answered with, and the
// modal's closing rules.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import InterfaceDialog from './InterfaceDialog.svelte';
import SettingsDialog from './SettingsDialog.svelte';
import ConfirmDialog from './ConfirmDialog.svelte';
import { connectInterface, interfaceStore, type InterfaceConfig, type InterfaceInfo } from '../../model/interface.svelte';

const ES8: InterfaceConfig = { device: 'ES-8', input: null, profile: 'es8', es5: null, es10: null, clock: null };

function answer(config: InterfaceConfig, status: Partial<InterfaceInfo['status']> = {}): InterfaceInfo {
  return {
    config,
    status: { running: true, error: null, sampleRate: 48000, outputs: 16, inputs: 12, ...status },
    devices: [
      { name: 'ES-8', outputs: 16, inputs: 12, profile: 'es8' },
      { name: 'Mic only', outputs: 0, inputs: 2, profile: 'generic' },
      { name: 'Card', outputs: 8, inputs: 8, profile: 'generic' },
    ],
    ports: [],
    inputs: [
      { channel: 0, label: 'ES-8 in 1' },
      { channel: 1, label: 'ES-8 in 2' },
    ],
  };
}

let sent: InterfaceConfig[];

beforeEach(() => {
  sent = [];
  connectInterface({
    desktop: true,
    signal: () => {},
    call: (async (_: string, args: { config: InterfaceConfig }) => {
      sent.push(args.config);
      return answer(args.config);
    }) as never,
  });
});

afterEach(() => {
  cleanup();
  interfaceStore.info = null;
  interfaceStore.busy = false;
});

function open(config: InterfaceConfig, status?: Partial<InterfaceInfo['status']>) {
  interfaceStore.info = answer(config, status);
  const onclose = vi.fn();
  render(InterfaceDialog, { onclose });
  return onclose;
}

const select = (name: string) => screen.getByRole('combobox', { name }) as HTMLSelectElement;
const options = (name: string) => [...select(name).options].map((o) => o.textContent);

describe('CV interface dialog', () => {
  it('waits for the first answer', () => {
    render(InterfaceDialog, { onclose: () => {} });
    expect(screen.getByText('Looking for audio interfaces.')).toBeTruthy();
  });

  it('offers devices with outputs and sends "None" as settings without a device', async () => {
    open(ES8);
    expect(options('Interface')).toEqual(['None', 'ES-8 (16 out, 12 in)', 'Card (8 out, 8 in)']);
    await fireEvent.change(select('Interface'), { target: { value: '' } });
    expect(sent).toEqual([{ device: null, input: null, profile: 'generic', es5: null, es10: null, clock: null }]);
  });

  it('clears a set ES-5 and ES-10 when the module changes', async () => {
    open({ ...ES8, es10: { outputs: 8, inputs: 4 }, es5: { left: 6, headers: ['none', 'none', 'none', 'none', 'none'], esxVolts: 5 } });
    await fireEvent.change(select('Module'), { target: { value: 'generic' } });
    expect(sent).toEqual([{ ...ES8, profile: 'generic' }]);
  });

  it('says "Opening the interface" while a call is under way, and nothing once it ends', async () => {
    open(ES8);
    let finish = () => {};
    connectInterface({
      desktop: true,
      signal: () => {},
      call: (async (_: string, args: { config: InterfaceConfig }) => {
        await new Promise<void>((done) => (finish = done));
        return answer(args.config);
      }) as never,
    });
    const busy = () => document.querySelector('.busy')!.textContent;
    expect(busy()).toBe('');
    await fireEvent.change(select('Module'), { target: { value: 'generic' } });
    expect(busy()).toBe('Opening the interface');
    expect(select('Interface').disabled).toBe(true);
    finish();
    await vi.waitFor(() => expect(busy()).toBe(''));
    expect(select('Interface').disabled).toBe(false);
  });

  it.each([
    { profile: 'es9', status: {}, lines: ['Running at 48.0 kHz: 16 outputs, 12 inputs. A sample of ±1 is ±10 V.', /switch off DC blocking/] },
    { profile: 'generic', status: { running: false }, lines: ['Not running.', 'Only DC-coupled jacks carry CV.'] },
    { profile: 'es8', status: { error: 'The device is busy' }, lines: ['The device is busy'] },
  ] as const)('shows the status and the hints of $profile', ({ profile, status, lines }) => {
    interfaceStore.info = answer({ ...ES8, profile }, status);
    render(InterfaceDialog, { onclose: () => {} });
    for (const line of lines) expect(screen.getByText(line)).toBeTruthy();
    expect(screen.queryByText(/switch off DC blocking/) !== null).toBe(profile === 'es9');
    expect(screen.queryByText('Only DC-coupled jacks carry CV.') !== null).toBe(profile === 'generic');
  });

  // Every answer draws the controls again; the focus stays on the control
  // that changed, whatever kind it is.
  it.each([
    { control: 'the module choice', find: () => select('Module'), change: (e: HTMLElement) => fireEvent.change(e, { target: { value: 'generic' } }) },
    { control: 'the ES-10 check box', find: () => screen.getByRole('checkbox', { name: 'An ES-10 is connected over ADAT' }), change: (e: HTMLElement) => fireEvent.click(e) },
    { control: 'the clock check box', find: () => screen.getByRole('checkbox', { name: /^Follow a clock on an input/ }), change: (e: HTMLElement) => fireEvent.click(e) },
  ])('keeps the focus on $control after the answer', async ({ find, change }) => {
    open(ES8);
    const before = find();
    before.focus();
    await change(before);
    await vi.waitFor(() => expect(sent).toHaveLength(1));
    await vi.waitFor(() => expect(before.isConnected).toBe(false));
    await vi.waitFor(() => expect(document.activeElement).toBe(find()));
  });

  it('turns on the ES-10 at the ES-8 ADAT channels and the ES-5 at its standard pair', async () => {
    open(ES8);
    await fireEvent.click(screen.getByRole('checkbox', { name: 'An ES-10 is connected over ADAT' }));
    await vi.waitFor(() => expect(interfaceStore.info?.config.es10).toEqual({ outputs: 8, inputs: 4 }));
    expect(options('Its outputs')[8]).toBe('Channels 9-16 (the ES-8’s ADAT out)');
    await fireEvent.click(screen.getByRole('checkbox', { name: 'An ES-5 is connected' }));
    expect(sent).toEqual([
      { ...ES8, es10: { outputs: 8, inputs: 4 } },
      { ...ES8, es10: { outputs: 8, inputs: 4 }, es5: { left: 6, headers: ['none', 'none', 'none', 'none', 'none'], esxVolts: 5 } },
    ]);
  });

  it('shows the ESX-8CV range for a cv header and sets the jumper range', async () => {
    open({ ...ES8, es5: { left: 6, headers: ['cv', 'none', 'none', 'none', 'none'], esxVolts: 9.1 } });
    const range = screen.getAllByRole('combobox').find((s) => s.textContent?.includes('Range jumper'))! as HTMLSelectElement;
    expect(range.selectedOptions[0].textContent).toBe('Range jumper fitted (about ±9.1 V)');
    await fireEvent.change(range, { target: { value: 'standard' } });
    expect(sent[0].es5?.esxVolts).toBe(5);
    await fireEvent.change(select('Header 3'), { target: { value: 'gates' } });
    expect(sent[1].es5?.headers).toEqual(['cv', 'gates', 'none', 'none', 'none']);
  });

  it('follows a clock on the first input at 24 ppqn and picks a reset input', async () => {
    open(ES8);
    await fireEvent.click(screen.getByRole('checkbox', { name: 'Follow a clock on an input' }));
    expect(sent[0].clock).toEqual({ channel: 0, ppqn: 24, reset: null });
    cleanup();
    open({ ...ES8, clock: { channel: 0, ppqn: 24, reset: null } });
    await fireEvent.change(select('Reset'), { target: { value: '1' } });
    await vi.waitFor(() => expect(select('Reset').value).toBe('1'));
    await fireEvent.change(select('Pulses per quarter note'), { target: { value: '4' } });
    expect(sent.slice(1).map((c) => c.clock)).toEqual([
      { channel: 0, ppqn: 24, reset: 1 },
      { channel: 0, ppqn: 4, reset: 1 },
    ]);
  });

  it('shows the status error as an error, keeps its settings when the call fails, and is not busy after', async () => {
    open(ES8, { running: false, error: 'ES-8 isn\'t connected' });
    const status = screen.getByText("ES-8 isn't connected");
    expect(status.classList.contains('error')).toBe(true);
    connectInterface({ call: (() => Promise.reject(new Error('down'))) as never });
    await fireEvent.click(screen.getByRole('checkbox', { name: 'An ES-10 is connected over ADAT' }));
    await vi.waitFor(() => expect(interfaceStore.busy).toBe(false));
    expect(interfaceStore.info?.config).toEqual(ES8);
    await vi.waitFor(() =>
      expect((screen.getByRole('checkbox', { name: 'An ES-10 is connected over ADAT' }) as HTMLInputElement).checked).toBe(false),
    );
  });

  // An interface lost with its server: the status shows it, in the words the
  // program publishes a loss with (it keeps the rate and counts it ran
  // with), as soon as the store has the program's answer, and choosing the
  // device again sends the settings it had, every one kept, never settings
  // made afresh for it.
  const SET_UP: InterfaceConfig = {
    device: 'ES-8',
    input: null,
    profile: 'es8',
    es5: { left: 14, headers: ['cv', 'gates', 'none', 'none', 'none'], esxVolts: 9.1 },
    es10: { outputs: 8, inputs: 4 },
    clock: { channel: 1, ppqn: 4, reset: 0 },
  };
  const stoppedText = 'The JACK server stopped, so \u201cES-8\u201d is no longer connected';
  it.each([
    {
      server: 'gone, taking its devices with it',
      devices: [],
      offered: ['None', 'ES-8 (stopped)', 'ES-8'],
      es10: ['Channels 9-16', 'Channels 5-12'],
    },
    {
      server: 'still listing the device',
      devices: answer(ES8).devices,
      offered: ['None', 'ES-8 (stopped)', 'ES-8 (16 out, 12 in)', 'Card (8 out, 8 in)'],
      es10: ['Channels 9-16 (the ES-8’s ADAT out)', 'Channels 5-12 (the ES-8’s ADAT in)'],
    },
  ])('a lost interface, its server $server: shown stopped, and chosen again with its settings unchanged', async ({ devices, offered, es10 }) => {
    open(SET_UP);
    expect(screen.getByText(/^Running at 48\.0 kHz/)).toBeTruthy();
    interfaceStore.info = { ...answer(SET_UP, { running: false, error: stoppedText }), devices };
    await vi.waitFor(() => expect(screen.getByText(stoppedText).classList.contains('error')).toBe(true));
    expect(options('Interface')).toEqual(offered);
    expect(select('Interface').selectedOptions[0].textContent).toBe('ES-8 (stopped)');
    // The settings still show as they are, the ES-10's channels too.
    expect([select('Its outputs'), select('Its inputs')].map((s) => s.selectedOptions[0]?.textContent)).toEqual(es10);
    await fireEvent.change(select('Interface'), { target: { value: 'ES-8' } });
    expect(sent).toEqual([SET_UP]);
    await vi.waitFor(() => expect(screen.getByText(/^Running at 48\.0 kHz/)).toBeTruthy());
    expect(select('Interface').value).toBe('ES-8');
  });

  it('makes settings afresh for another device chosen while one is stopped', async () => {
    open(SET_UP, { running: false, error: stoppedText });
    await fireEvent.change(select('Interface'), { target: { value: 'Card' } });
    expect(sent).toEqual([{ device: 'Card', input: null, profile: 'generic', es5: null, es10: null, clock: null }]);
  });

  it('closes with Escape anywhere, the close button and Done, but not on the backdrop', async () => {
    const onclose = open(ES8);
    await fireEvent.click(document.querySelector('.backdrop')!);
    expect(onclose).not.toHaveBeenCalled();
    await fireEvent.keyDown(window, { key: 'Escape' });
    await fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    expect(onclose).toHaveBeenCalledTimes(3);
  });
});

describe('settings dialog', () => {
  const themes = [
    { id: 'midnight', name: 'Midnight', dark: true, swatch: ['#0e1013', '#1b1f26', '#5ef0c0', '#ffb454'] },
    { id: 'paper', name: 'Paper', dark: false, swatch: ['#f4efe6', '#fffaf2', '#2d5bd7', '#c2410c'] },
  ];

  it('marks the choice, names the sizes and passes each change on', async () => {
    const onscheme = vi.fn();
    const onscale = vi.fn();
    const setEnabled = vi.fn();
    render(SettingsDialog, {
      themes,
      choice: 'unknown',
      onscheme,
      scales: [0.75, 0.85, 1, 1.15, 1.3, 1.5],
      scale: 1.15,
      onscale,
      usage: { available: true, enabled: true, setEnabled },
      onclose: () => {},
    });
    const schemes = within(screen.getByRole('radiogroup', { name: 'Color scheme' })).getAllByRole('radio') as HTMLInputElement[];
    expect(schemes.map((r) => r.checked)).toEqual([false, false, false]);
    expect(screen.getByTitle('Paper (light)')).toBeTruthy();
    const sizes = within(screen.getByRole('radiogroup', { name: 'Interface size' })).getAllByRole('radio');
    expect(sizes.map((r) => r.parentElement!.textContent!.trim())).toEqual(['75%', '85%', '100%', '115%', '130%', '150%']);
    expect((sizes[3] as HTMLInputElement).checked).toBe(true);
    await fireEvent.click(schemes[0]);
    await fireEvent.click(schemes[2]);
    await fireEvent.click(sizes[0]);
    await fireEvent.click(screen.getByRole('checkbox', { name: 'Share usage data' }));
    expect(onscheme.mock.calls).toEqual([['system'], ['paper']]);
    expect(onscale).toHaveBeenCalledWith(0.75);
    expect(setEnabled).toHaveBeenCalledWith(false);
  });
});

describe('confirm dialog', () => {
  it('runs its action and closes; Cancel only closes', async () => {
    const onconfirm = vi.fn();
    const onclose = vi.fn();
    render(ConfirmDialog, { title: 'Start a new patch?', message: 'This discards this unsaved patch.', confirm: 'New patch', onconfirm, onclose });
    await fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect([onconfirm.mock.calls.length, onclose.mock.calls.length]).toEqual([0, 1]);
    await fireEvent.click(screen.getByRole('button', { name: 'New patch' }));
    expect([onconfirm.mock.calls.length, onclose.mock.calls.length]).toEqual([1, 2]);
  });
});
