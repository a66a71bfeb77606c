// The small scopes in the lists and editors (source list, the routing view's
// strip of output cards, the output editor, the large modulation grid) draw
// the histories, which change in place: each canvas (a scope's own, or the
// scope sheet of a list) must ask for a new drawing whenever a live readout
// arrives.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, render } from '@testing-library/svelte';
import { flushSync, type Component } from 'svelte';

const drawn = vi.hoisted(() => ({ requests: 0 }));
vi.mock('../scope/drawLoop', () => ({
  requestDraw: () => {
    drawn.requests += 1;
  },
  cancelDraw: () => {},
  watchOnScreen: () => () => {},
}));

import SourceList from './source/SourceList.svelte';
import RoutingView from './routing/RoutingView.svelte';
import OutputEditor from './output/OutputEditor.svelte';
import ModulationGrid from './modulation/ModulationGrid.svelte';
import { liveStore } from '../../model/live.svelte';
import { patchStore } from '../../model/patch.svelte';

import { stubLayout } from '../mountStubs';

beforeAll(stubLayout);
afterEach(() => cleanup());

const views: [string, Component<any>, Record<string, unknown>][] = [
  ['the source list', SourceList, { onselect: () => {} }],
  ['the output strip', RoutingView, { onselectsource: () => {}, onselectoutput: () => {} }],
  ['the output editor', OutputEditor, { index: 0, onopeninterface: () => {}, onremoved: () => {} }],
  ['the large modulation grid', ModulationGrid, { param: 'rate', opened: new Set<number>(), ontogglesource: () => {}, large: true }],
];

describe('small scopes', () => {
  it.each(views)('in %s redraw on every live readout', (_, view, props) => {
    patchStore.sources[0].enabled = true;
    patchStore.outputs[0].enabled = true;
    render(view, props);
    flushSync();
    const scopes = document.querySelectorAll('canvas').length;
    expect(scopes).toBeGreaterThan(0);
    const before = drawn.requests;
    liveStore.frame += 1;
    flushSync();
    expect(drawn.requests - before).toBe(scopes);
  });
});
