// The interface store: labels of ports, inputs, output destinations and
// signals, and how reading and setting the interface treat answers and
// failures.
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  configForDevice,
  connectInterface,
  inputLabel,
  interfaceStore,
  outputDestLabel,
  outputHeading,
  outputTitle,
  portLabel,
  refreshInterface,
  setInterface,
  signalLabel,
  type InterfaceConfig,
  type InterfaceInfo,
  type OutputDest,
} from './interface.svelte';

const CONFIG: InterfaceConfig = { device: null, input: null, profile: 'generic', es5: null, es10: null, clock: null };

function info(parts: Partial<InterfaceInfo> = {}): InterfaceInfo {
  return {
    config: CONFIG,
    status: { running: false, error: null, sampleRate: 0, outputs: 0, inputs: 0 },
    devices: [],
    ports: [],
    inputs: [],
    ...parts,
  };
}

const ES8_INFO = info({
  devices: [{ name: 'Expert Sleepers ES-8', outputs: 16, inputs: 12, profile: 'es8' }],
  ports: [
    { port: { type: 'channel', index: 0 }, label: 'ES-8 out 1', cv: true, gate: true },
    { port: { type: 'expander', header: 2, output: 7 }, label: 'ESX-8GT 2 gate 8', cv: false, gate: true },
  ],
  inputs: [{ channel: 4, label: 'ADAT in 1' }],
});

function output(parts: Partial<OutputDest>): OutputDest {
  return { channel: 0, cc: 16, fine: false, message: 'cc', dest: { kind: 'midi' }, signal: { kind: 'routed' }, ...parts };
}

afterEach(() => {
  interfaceStore.info = null;
  interfaceStore.busy = false;
});

describe('labels', () => {
  it.each([
    [{ type: 'channel', index: 0 }, 'ES-8 out 1'],
    [{ type: 'channel', index: 3 }, 'Channel 4'],
    [{ type: 'expander', header: 2, output: 7 }, 'ESX-8GT 2 gate 8'],
    [{ type: 'expander', header: 3, output: 0 }, 'ES-5 header 3 · 1'],
    [{ type: 'expander', header: 0, output: 0 }, 'ES-5 header 0 · 1'],
  ] as const)('port %o reads %s', (port, label) => {
    interfaceStore.info = ES8_INFO;
    expect(portLabel(port)).toBe(label);
  });

  it('names inputs from the list, else by number, also before the first answer', () => {
    expect(inputLabel(4)).toBe('Input 5');
    interfaceStore.info = ES8_INFO;
    expect(inputLabel(4)).toBe('ADAT in 1');
    expect(inputLabel(0)).toBe('Input 1');
  });

  it.each([
    [{}, 'CC 16'],
    [{ fine: true }, 'CC 16·14'],
    [{ message: 'bend', channel: 2 }, 'Bend · Ch 3'],
    [{ message: 'pressure' }, 'Pressure · Ch 1'],
    [{ dest: { kind: 'midiNote' }, channel: 9 }, 'Notes · Ch 10'],
    [{ dest: { kind: 'gate', port: { type: 'channel', index: 0 } } }, 'Gate: ES-8 out 1'],
    [{ dest: { kind: 'cv', port: { type: 'channel', index: 5 } } }, 'Channel 6'],
  ] as const)('the destination of %o reads %s', (parts, label) => {
    interfaceStore.info = ES8_INFO;
    expect(outputDestLabel(output(parts as Partial<OutputDest>))).toBe(label);
  });

  it.each([
    [{ kind: 'clock', ppqn: 0.25 }, 'Clock 1/4', 'Out 3 · Clock 1/4 → CC 16'],
    [{ kind: 'clock', ppqn: 24 }, 'Clock 24', 'Out 3 · Clock 24 → CC 16'],
    [{ kind: 'clock', ppqn: 0.4 }, 'Clock 1/3', 'Out 3 · Clock 1/3 → CC 16'],
    [{ kind: 'run' }, 'Run', 'Out 3 · Run → CC 16'],
    [{ kind: 'reset' }, 'Reset', 'Out 3 · Reset → CC 16'],
    [{ kind: 'routed' }, null, 'Out 3 · CC 16'],
  ] as const)('the signal %o reads %s', (signal, label, title) => {
    const out = output({ signal });
    expect(signalLabel(out)).toBe(label);
    expect(outputTitle(2, out)).toBe(title);
  });

  // The heading marks a jack as the output's card and editor do: a MIDI
  // output goes where it goes whatever the interface does.
  const RUNNING = info({ ...ES8_INFO, config: { ...CONFIG, device: 'Expert Sleepers ES-8' }, status: { ...ES8_INFO.status, running: true } });
  const STOPPED = info({ ...RUNNING, status: { ...ES8_INFO.status, running: false, error: 'The JACK server stopped' } });
  const jack = (kind: 'cv' | 'gate', index = 0) => ({ dest: { kind, port: { type: 'channel', index } } }) as const;
  it.each([
    ['a running interface', 'Out 3 · ES-8 out 1', RUNNING, jack('cv')],
    ['a stopped interface', 'Out 3 · ES-8 out 1 (stopped)', STOPPED, jack('cv')],
    ['a stopped interface, a clock on a gate', 'Out 3 · Clock 24 → Gate: ES-8 out 1 (stopped)', STOPPED, { ...jack('gate'), signal: { kind: 'clock', ppqn: 24 } }],
    ['a stopped interface without the jack', 'Out 3 · Channel 6 (not connected)', STOPPED, jack('cv', 5)],
    ['a stopped interface, MIDI', 'Out 3 · CC 16', STOPPED, {}],
    ['an interface that does not run yet', 'Out 3 · ES-8 out 1 (not connected)', ES8_INFO, jack('cv')],
  ] as const)('heads an output with %s as %s', (_case, heading, shown, parts) => {
    interfaceStore.info = shown;
    expect(outputHeading(2, output(parts as Partial<OutputDest>))).toBe(heading);
  });
});

describe('reading and setting the interface', () => {
  it('takes the listed profile of a chosen device, generic for others', () => {
    interfaceStore.info = ES8_INFO;
    expect(configForDevice('Expert Sleepers ES-8')).toEqual({ ...CONFIG, device: 'Expert Sleepers ES-8', profile: 'es8' });
    expect(configForDevice('Gone')).toEqual({ ...CONFIG, device: 'Gone' });
    expect(configForDevice(null)).toEqual(CONFIG);
  });

  it('keeps its answer, sends the signal and is busy only while the call runs', async () => {
    const answer = info({ config: { ...CONFIG, device: 'X', es5: { left: 6, headers: ['cv', 'gates', 'cv', 'none', 'none'], esxVolts: 5 }, clock: { channel: 0, ppqn: 4, reset: null } }, status: { running: true, error: null, sampleRate: 48000, outputs: 16, inputs: 16 } });
    let resolve!: (value: InterfaceInfo) => void;
    const call = vi.fn(() => new Promise<InterfaceInfo>((done) => (resolve = done)));
    const signal = vi.fn();
    connectInterface({ desktop: true, call: call as never, signal });
    const setting = setInterface(answer.config);
    expect(interfaceStore.busy).toBe(true);
    expect(call).toHaveBeenCalledWith('interface_set', { config: answer.config });
    resolve(answer);
    await setting;
    expect(interfaceStore).toMatchObject({ busy: false, info: answer });
    expect(signal).toHaveBeenCalledWith('interfaceSet', { profile: 'generic', running: true, es5: true, esx8cv: 2, esx8gt: 1, clockPpqn: 4 });
  });

  it('keeps what it had when setting or reading fails', async () => {
    interfaceStore.info = ES8_INFO;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const signal = vi.fn();
    connectInterface({ desktop: true, call: (() => Promise.reject(new Error('no'))) as never, signal });
    await setInterface(CONFIG);
    expect(interfaceStore).toMatchObject({ busy: false, info: ES8_INFO });
    expect(signal).not.toHaveBeenCalled();
    await refreshInterface();
    expect(interfaceStore.info).toEqual(ES8_INFO);
    expect(warn).toHaveBeenCalledWith('Couldn’t read the audio interface setup');
    warn.mockRestore();
  });

  it('asks nothing in a plain browser', async () => {
    const call = vi.fn();
    connectInterface({ desktop: false, call: call as never });
    await refreshInterface();
    expect(call).not.toHaveBeenCalled();
    expect(interfaceStore.info).toBe(null);
  });
});
