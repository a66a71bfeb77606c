// The routing view's rules on real patches: picker texts and titles, toggling
// routes, the menu's position and the output cards' texts.
import { describe, expect, it } from 'vitest';
import { starterPatch } from '../../../model/patch.svelte';
import { noteName, quantizeVolts } from '../../../model/outputVocabulary';
import { outputDestLabel } from '../../../model/interface.svelte';
import { tapName } from '../../../model/vocabulary';
import type { Output, Patch, Route } from '../../../model/types';
import { cardTitle, cardValueText, menuPosition, pickerText, pickerTitle, routedInList, routedOutputs, tapRoutes, toggleOutputRoute } from './routing';

function patchWith(routes: Route[]): Patch {
  const patch = starterPatch();
  patch.routes = routes;
  return patch;
}

describe('the output picker', () => {
  it.each([
    [[], '—'],
    [[2], 'Out 3'],
    [[2, 6], '3, 7'],
    [[2, 6, 8], '3 outs'],
  ])('shows %j as %s', (outputs, text) => {
    expect(pickerText(outputs)).toBe(text);
  });

  it('titles the routes with their amounts, and "no output" for none', () => {
    const patch = patchWith([
      { from: 0, tap: 1, to: 'output', index: 2, amount: 1 },
      { from: 0, tap: 1, to: 'output', index: 4, amount: 0.5 },
    ]);
    const title = (o: number) => `Out ${o + 1} · X`;
    expect(pickerTitle('1 · Sine · B', tapRoutes(patch, 0, 1), title)).toBe('1 · Sine · B → Out 3 · X, Out 5 · X at 50%. Click to choose');
    expect(pickerTitle('1 · Sine · C', tapRoutes(patch, 0, 2), title)).toBe('1 · Sine · C → no output. Click to choose');
  });

  it('routes to an output that is off and switches it on; choosing again removes the route and leaves it on', () => {
    const patch = patchWith([]);
    expect(patch.outputs[5].enabled).toBe(false);
    toggleOutputRoute(patch, 1, 2, 5);
    expect(patch.routes).toEqual([{ from: 1, tap: 2, to: 'output', index: 5, amount: 1 }]);
    expect(patch.outputs[5].enabled).toBe(true);
    toggleOutputRoute(patch, 1, 2, 5);
    expect(patch.routes).toEqual([]);
    expect(patch.outputs[5].enabled).toBe(true);
  });

  it('counts a route of amount 0 as routed and removes it, while the card leaves it out', () => {
    const patch = patchWith([{ from: 0, tap: 0, to: 'output', index: 3, amount: 0 }]);
    expect(routedOutputs(patch, 0, 0)).toEqual([3]);
    expect(routedInList(patch, 3, tapName)).toBe('nothing');
    toggleOutputRoute(patch, 0, 0, 3);
    expect(patch.routes).toEqual([]);
  });

  it.each([
    ['below the button', { left: 100, top: 100, bottom: 122 }, 1280, 800, 4, { left: 100, top: 126, maxHeight: 784 }],
    ['above it near the bottom', { left: 100, top: 700, bottom: 722 }, 1280, 800, 4, { left: 100, top: 512, maxHeight: 784 }],
    ['held left of the right edge', { left: 1200, top: 100, bottom: 122 }, 1280, 800, 2, { left: 1080, top: 126, maxHeight: 784 }],
  ])('opens %s', (_, button, w, h, n, box) => {
    expect(menuPosition(button, w, h, n)).toEqual(box);
  });
});

describe('an output card', () => {
  it('lists the taps routed in by number and name without spaces', () => {
    const patch = patchWith([
      { from: 0, tap: 0, to: 'output', index: 1, amount: 1 },
      { from: 2, tap: 2, to: 'output', index: 1, amount: 0.5 },
    ]);
    patch.sources[2].shape = { kind: 'pendulum' };
    const names = (s: number, t: number) => tapName(patch.sources[s], t);
    expect(routedInList(patch, 1, names)).toBe('1A, 3Arm1');
    expect(cardTitle(patch, 1, undefined, names, outputDestLabel)).toBe('Out 2: from 1A, 3Arm1, to CC 17 on channel 1. Click to edit it');
    expect(cardTitle(patch, 1, 'Clock 24', names, outputDestLabel)).toBe('Out 2: Clock 24, to CC 17 on channel 1. Click to edit it');
  });

  const base = starterPatch().outputs[0];
  const out = (over: Partial<Output>): Output => ({ ...base, ...over });
  it.each([
    ['a CC', out({}), 0.5, '64'],
    ['a 14-bit CC', out({ fine: true }), 1, '16383'],
    ['notes', out({ dest: { kind: 'midiNote' }, volts: [-1, 1] }), 0.5, 'C4'],
    ['quantized notes', out({ dest: { kind: 'midiNote' }, volts: [0, 1], quantize: { scale: 'major', root: 0 } }), 0.46, 'F4'],
    ['a CV', out({ dest: { kind: 'cv', port: { type: 'channel', index: 0 } } }), 0.625, '1.3 V'],
    ['a high gate', out({ dest: { kind: 'gate', port: { type: 'channel', index: 0 } } }), 0.6, 'High'],
    ['a gate at its threshold', out({ dest: { kind: 'gate', port: { type: 'channel', index: 0 } } }), 0.5, 'Low'],
  ])('shows the value of %s', (_, output, v, text) => {
    expect(cardValueText(output, v, quantizeVolts, noteName)).toBe(text);
  });
});
