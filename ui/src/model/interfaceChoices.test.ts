// What the CV interface dialog offers: ES-10 ranges, ES-5 pairs, defaults and
// the status line.
import { describe, expect, it } from 'vitest';
import { defaultEs10, defaultEs5, es10Starts, es5Pairs, offersEs5, statusLine } from './interfaceChoices';
import type { DeviceInfo, InterfaceConfig } from './interface.svelte';

const base: InterfaceConfig = { device: 'D', input: null, profile: 'es8', es5: null, es10: null, clock: null };
const device = (outputs: number, inputs: number): DeviceInfo => ({ name: 'D', outputs, inputs, profile: 'generic' });
const labels = (choices: { value: number; label: string }[]) => choices.map((c) => `${c.value}:${c.label}`);

describe('ES-10 ranges', () => {
  it('spans the device, notes the ES-8 ADAT channels, and offers none on small or unlisted devices', () => {
    const outs = es10Starts(device(16, 12), 'outputs', 'es8');
    expect(outs).toHaveLength(9);
    expect(outs[8].label).toBe('Channels 9-16 (the ES-8’s ADAT out)');
    expect(es10Starts(device(16, 12), 'inputs', 'es8')[4].label).toBe('Channels 5-12 (the ES-8’s ADAT in)');
    expect(es10Starts(device(16, 12), 'outputs', 'generic')[8].label).toBe('Channels 9-16');
    expect(es10Starts(device(6, 6), 'outputs', 'generic')).toEqual([]);
    expect(es10Starts(undefined, 'outputs', 'generic')).toEqual([]);
    // A stored start the device does not offer (not listed, or too few
    // channels) is held by an extra first choice; one it offers is not added.
    expect(es10Starts(undefined, 'outputs', 'es8', 8)).toEqual([{ value: 8, label: 'Channels 9-16' }]);
    expect(es10Starts(device(12, 12), 'inputs', 'generic', 6).map((c) => c.value)).toEqual([6, 0, 1, 2, 3, 4]);
    expect(es10Starts(device(16, 12), 'outputs', 'es8', 8)).toHaveLength(9);
  });

  it.each([
    ['es8', device(16, 12), { outputs: 8, inputs: 4 }],
    ['generic', device(24, 10), { outputs: 16, inputs: 2 }],
    ['generic', device(4, 2), { outputs: 0, inputs: 0 }],
    ['generic', undefined, { outputs: 8, inputs: 8 }],
  ] as const)('the default range under %s', (profile, dev, range) => {
    expect(defaultEs10(profile, dev)).toEqual(range);
  });
});

describe('ES-5', () => {
  it('offers the ES-8 pairs and the ES-10 pairs on an ES-8 with an ES-10 at 8', () => {
    const config = { ...base, es10: { outputs: 8, inputs: 4 }, es5: { left: 6, headers: [], esxVolts: 5 } } as InterfaceConfig;
    expect(labels(es5Pairs(config))).toEqual([
      '6:ES-8 channels 7/8 (standard)',
      '4:ES-8 channels 5/6',
      '2:ES-8 channels 3/4',
      '0:ES-8 channels 1/2',
      '14:ES-10 channels 7/8 (standard)',
      '12:ES-10 channels 5/6',
      '10:ES-10 channels 3/4',
      '8:ES-10 channels 1/2',
    ]);
  });

  it('holds a stored pair that is none of them in an extra first choice', () => {
    const config = { ...base, es5: { left: 3, headers: [], esxVolts: 5 } } as InterfaceConfig;
    expect(labels(es5Pairs(config))[0]).toBe('3:Channels 4/5');
    expect(es5Pairs({ ...base, profile: 'es9', es5: { left: 6, headers: [], esxVolts: 5 } } as InterfaceConfig)).toEqual([]);
  });

  it.each([
    [{ profile: 'generic', es10: { outputs: 8, inputs: 0 } }, 14, true],
    [{ profile: 'es8', es10: { outputs: 8, inputs: 0 } }, 6, true],
    [{ profile: 'es9' }, 6, true],
    [{ profile: 'generic' }, 6, false],
    [{ profile: 'ntx8cv' }, 6, false],
  ] as const)('%o puts a new ES-5 at %i (offered: %s)', (parts, left, offered) => {
    const config = { ...base, ...parts } as InterfaceConfig;
    expect(defaultEs5(config)).toEqual({ left, headers: ['none', 'none', 'none', 'none', 'none'], esxVolts: 5 });
    expect(offersEs5(config)).toBe(offered);
  });
});

describe('status line', () => {
  it.each([
    [{ running: true, error: 'ES-8 isn’t connected', sampleRate: 48000, outputs: 16, inputs: 12 }, 'ES-8 isn’t connected', true],
    [{ running: true, error: null, sampleRate: 44100, outputs: 16, inputs: 12 }, 'Running at 44.1 kHz: 16 outputs, 12 inputs. A sample of ±1 is ±10 V.', false],
    [{ running: true, error: null, sampleRate: 48000, outputs: 8, inputs: 0 }, 'Running at 48.0 kHz: 8 outputs, 0 inputs. A sample of ±1 is ±10 V.', false],
    [{ running: false, error: null, sampleRate: 0, outputs: 0, inputs: 0 }, 'Not running.', false],
  ])('%o reads %s', (status, text, error) => {
    expect(statusLine(status)).toEqual({ text, error });
  });
});
