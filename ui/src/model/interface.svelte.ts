// The page's copy of the program's audio-interface setup (`interfaceStore`),
// the calls that read and change it, and the labels of ports, inputs and
// output destinations that the views show.
import { callCommand, isDesktop } from './host';
import { roundHalfUp } from './rounding';
import type { Output, Port } from './types';

export type Profile = 'generic' | 'es8' | 'es9' | 'ntx8cv';
export type Header = 'none' | 'gates' | 'cv';

export interface Es5 {
  left: number;
  headers: Header[];
  esxVolts: number;
}

export interface Es10 {
  outputs: number;
  inputs: number;
}

export interface CvClock {
  channel: number;
  ppqn: number;
  reset: number | null;
}

export interface InterfaceConfig {
  device: string | null;
  input: string | null;
  profile: Profile;
  es5: Es5 | null;
  es10: Es10 | null;
  clock: CvClock | null;
}

export interface InterfaceStatus {
  running: boolean;
  error: string | null;
  sampleRate: number;
  outputs: number;
  inputs: number;
}

export interface DeviceInfo {
  name: string;
  outputs: number;
  inputs: number;
  profile: Profile;
}

export interface PortInfo {
  port: Port;
  label: string;
  cv: boolean;
  gate: boolean;
}

export interface InputInfo {
  channel: number;
  label: string;
}

export interface InterfaceInfo {
  config: InterfaceConfig;
  status: InterfaceStatus;
  devices: DeviceInfo[];
  ports: PortInfo[];
  inputs: InputInfo[];
}

// The parts of an output record that its labels read.
export type OutputDest = Pick<Output, 'channel' | 'cc' | 'fine' | 'message' | 'dest' | 'signal'>;

export const PROFILES: readonly { id: Profile; label: string }[] = [
  { id: 'es9', label: 'Expert Sleepers ES-9' },
  { id: 'es8', label: 'Expert Sleepers ES-8' },
  { id: 'ntx8cv', label: 'Expert Sleepers NTX-8CV' },
  { id: 'generic', label: 'Another DC-coupled interface' },
];

export const CV_CLOCK_RATES: readonly { label: string; ppqn: number }[] = [
  { label: '1 ppqn (quarter notes)', ppqn: 1 },
  { label: '2 ppqn (eighths)', ppqn: 2 },
  { label: '4 ppqn (sixteenths)', ppqn: 4 },
  { label: '24 ppqn (DIN sync, MIDI clock)', ppqn: 24 },
  { label: '48 ppqn', ppqn: 48 },
];

export const HEADER_CHOICES: readonly { id: Header; label: string }[] = [
  { id: 'none', label: 'Nothing' },
  { id: 'gates', label: 'ESX-8GT (8 gates)' },
  { id: 'cv', label: 'ESX-8CV (8 CVs)' },
];

export const ES5_PAIR_STARTS = [6, 4, 2, 0] as const;

export const interfaceStore = $state({ info: null as InterfaceInfo | null, busy: false });

// What the store needs from the page around it: the command client and the
// usage signals. The page start wires the real ones; tests their own.
export interface InterfaceHost {
  desktop: boolean;
  call: <T>(command: string, args?: Record<string, unknown>) => Promise<T>;
  signal: (name: string, values: Record<string, unknown>) => void;
}

const host: InterfaceHost = { desktop: isDesktop, call: callCommand, signal: () => {} };

export function connectInterface(parts: Partial<InterfaceHost>): void {
  Object.assign(host, parts);
}

export async function refreshInterface(): Promise<void> {
  if (!host.desktop) return;
  try {
    interfaceStore.info = await host.call<InterfaceInfo>('interface_info');
  } catch {
    console.warn('Couldn’t read the audio interface setup');
  }
}

export async function setInterface(config: InterfaceConfig): Promise<void> {
  interfaceStore.busy = true;
  try {
    const info = await host.call<InterfaceInfo>('interface_set', { config });
    interfaceStore.info = info;
    const headers = config.es5?.headers ?? [];
    host.signal('interfaceSet', {
      profile: config.device !== null ? config.profile : 'none',
      running: info?.status?.running ?? false,
      es5: config.es5 !== null,
      esx8cv: headers.filter((h) => h === 'cv').length,
      esx8gt: headers.filter((h) => h === 'gates').length,
      clockPpqn: config.clock?.ppqn ?? 0,
    });
  } catch {
    // The program keeps its settings; the dialog keeps showing them.
  } finally {
    interfaceStore.busy = false;
  }
}

export function configForDevice(device: string | null): InterfaceConfig {
  const listed = interfaceStore.info?.devices.find((entry) => entry.name === device);
  return { device, input: null, profile: listed?.profile ?? 'generic', es5: null, es10: null, clock: null };
}

export function samePort(a: Port, b: Port): boolean {
  if (a.type === 'channel' && b.type === 'channel') return a.index === b.index;
  if (a.type === 'expander' && b.type === 'expander') return a.header === b.header && a.output === b.output;
  return false;
}

export function portLabel(port: Port): string {
  const entry = interfaceStore.info?.ports.find((info) => samePort(info.port, port));
  if (entry) return entry.label;
  return port.type === 'channel' ? `Channel ${port.index + 1}` : `ES-5 header ${port.header} · ${port.output + 1}`;
}

export function inputLabel(channel: number): string {
  return interfaceStore.info?.inputs.find((input) => input.channel === channel)?.label ?? `Input ${channel + 1}`;
}

export function outputDestLabel(output: OutputDest): string {
  const dest = output.dest;
  switch (dest.kind) {
    case 'midi':
      if (output.message === 'bend') return `Bend · Ch ${output.channel + 1}`;
      if (output.message === 'pressure') return `Pressure · Ch ${output.channel + 1}`;
      return `CC ${output.cc}${output.fine ? '·14' : ''}`;
    case 'midiNote':
      return `Notes · Ch ${output.channel + 1}`;
    case 'gate':
      return `Gate: ${portLabel(dest.port)}`;
    case 'cv':
      return portLabel(dest.port);
  }
}

// The device the settings name while the interface does not run, with the
// error that stopped it (its server went away, it is not connected), if any.
// Choosing that device again asks for the same settings again.
export function stoppedDevice(info: InterfaceInfo | null): { device: string; error: string | null } | null {
  const device = info?.config?.device ?? null;
  if (device === null || info!.status.running) return null;
  return { device, error: info!.status.error ?? null };
}

// The device the settings name that stopped with an error, and the error:
// the interface as every view names it while it is stopped ("… (stopped)").
export function stoppedInterface(info: InterfaceInfo | null): { device: string; error: string } | null {
  const found = stoppedDevice(info);
  return found?.error ? { device: found.device, error: found.error } : null;
}

// Whether an output reaches where it goes: MIDI always does; a CV or gate
// output only while the interface runs and offers its jack. One that does
// not has no value wherever it is shown, and its jack is marked (jackMark).
export function reachesJack(output: Pick<OutputDest, 'dest'>): boolean {
  const dest = output.dest;
  if (dest.kind !== 'cv' && dest.kind !== 'gate') return true;
  const info = interfaceStore.info;
  return (info?.status.running ?? false) && info!.ports.some((entry) => samePort(entry.port, dest.port));
}

// What follows an output's destination where it is named: nothing when it
// reaches it; " (stopped)" for a jack of the interface while that is
// stopped, which keeps its jacks as they were; " (not connected)" for a jack
// with no interface set up, or one the interface does not have.
export function jackMark(output: Pick<OutputDest, 'dest'>): string {
  if (reachesJack(output)) return '';
  const info = interfaceStore.info;
  const port = (output.dest as { port: Port }).port;
  const kept = stoppedInterface(info) !== null && info!.ports.some((entry) => samePort(entry.port, port));
  return kept ? ' (stopped)' : ' (not connected)';
}

export function signalLabel(output: Pick<OutputDest, 'signal'>): string | null {
  const signal = output.signal;
  switch (signal.kind) {
    case 'clock':
      return `Clock ${signal.ppqn < 1 ? `1/${roundHalfUp(1 / signal.ppqn)}` : signal.ppqn}`;
    case 'run':
      return 'Run';
    case 'reset':
      return 'Reset';
    default:
      return null;
  }
}

export function outputTitle(index: number, output: OutputDest): string {
  const signal = signalLabel(output);
  return `Out ${index + 1} · ${signal ? `${signal} → ` : ''}${outputDestLabel(output)}`;
}

// An output's title as the heading of the panel that edits it: its jack
// marked as the editor and the output's card mark it (jackMark).
export function outputHeading(index: number, output: OutputDest): string {
  return outputTitle(index, output) + jackMark(output);
}
