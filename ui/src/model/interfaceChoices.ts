// What the CV interface dialog offers for the settings it shows: the ES-10
// ranges, the ES-5 channel pairs, the default ES-10 and ES-5, and the status
// line.
import {
  ES5_PAIR_STARTS,
  type DeviceInfo,
  type Es10,
  type Es5,
  type InterfaceConfig,
  type InterfaceStatus,
  type Profile,
} from './interface.svelte';
import { fixedText } from './rounding';

export interface Choice<T> {
  value: T;
  label: string;
}

// ES-10 ranges of eight channels over a device's outputs or inputs, with an
// extra first choice for a stored start that is none of them (the device
// not listed, as while its server is away), so the stored one still shows.
export function es10Starts(
  device: DeviceInfo | undefined,
  side: 'outputs' | 'inputs',
  profile: Profile,
  stored?: number,
): Choice<number>[] {
  const count = device ? device[side] : 0;
  const adat = side === 'outputs' ? 8 : 4;
  const note = side === 'outputs' ? ' (the ES-8’s ADAT out)' : ' (the ES-8’s ADAT in)';
  const choices: Choice<number>[] = [];
  for (let s = 0; s <= count - 8; s++) {
    choices.push({ value: s, label: `Channels ${s + 1}-${s + 8}${profile === 'es8' && s === adat ? note : ''}` });
  }
  if (stored !== undefined && !choices.some((choice) => choice.value === stored)) {
    choices.unshift({ value: stored, label: `Channels ${stored + 1}-${stored + 8}` });
  }
  return choices;
}

export function defaultEs10(profile: Profile, device: DeviceInfo | undefined): Es10 {
  if (profile === 'es8') return { outputs: 8, inputs: 4 };
  const outputs = device?.outputs ?? 16;
  const inputs = device?.inputs ?? 16;
  return { outputs: Math.max(0, outputs - 8), inputs: Math.max(0, inputs - 8) };
}

export function defaultEs5(config: InterfaceConfig): Es5 {
  const left = config.profile === 'generic' && config.es10 ? config.es10.outputs + 6 : 6;
  return { left, headers: ['none', 'none', 'none', 'none', 'none'], esxVolts: 5 };
}

// Whether the dialog offers an ES-5 for these settings.
export function offersEs5(config: InterfaceConfig): boolean {
  return config.profile === 'es8' || config.profile === 'es9' || (config.profile === 'generic' && config.es10 !== null);
}

// The channel pairs an ES-5 can sit on, with an extra first choice for a
// stored pair that is none of them.
export function es5Pairs(config: InterfaceConfig): Choice<number>[] {
  const pairs: Choice<number>[] = [];
  const standard = (s: number) => (s === 6 ? ' (standard)' : '');
  if (config.profile === 'es8') {
    for (const s of ES5_PAIR_STARTS) pairs.push({ value: s, label: `ES-8 channels ${s + 1}/${s + 2}${standard(s)}` });
  }
  if (config.es10) {
    for (const s of ES5_PAIR_STARTS) {
      pairs.push({ value: config.es10.outputs + s, label: `ES-10 channels ${s + 1}/${s + 2}${standard(s)}` });
    }
  }
  const left = config.es5?.left;
  if (pairs.length > 0 && left !== undefined && !pairs.some((pair) => pair.value === left)) {
    pairs.unshift({ value: left, label: `Channels ${left + 1}/${left + 2}` });
  }
  return pairs;
}

export function statusLine(status: InterfaceStatus): { text: string; error: boolean } {
  if (status.error) return { text: status.error, error: true };
  if (status.running) {
    const khz = fixedText(status.sampleRate / 1000, 1);
    return {
      text: `Running at ${khz} kHz: ${status.outputs} outputs, ${status.inputs} inputs. A sample of ±1 is ±10 V.`,
      error: false,
    };
  }
  return { text: 'Not running.', error: false };
}
