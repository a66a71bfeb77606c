// The centre scope panel, mounted: the legend's tap names, colours and live
// values (0.00 until a value comes), its colours after a scheme change, and
// the flash that marks each restart but never shows before the first.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { cleanup, render } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import ScopePanel from './ScopePanel.svelte';
import { stubLayout, stubTwoSchemes } from '../mountStubs';

beforeAll(() => {
  stubLayout();
  stubTwoSchemes();
});

afterEach(() => {
  cleanup();
  document.documentElement.removeAttribute('data-theme');
});

function mount(values: number[] | undefined) {
  const props = $state({
    title: '1 · Sine',
    rate: '0.25 Hz',
    tapNames: ['A', 'B', 'C', 'D'],
    values,
    histories: [new Float32Array(4), new Float32Array(4), new Float32Array(4), new Float32Array(4)],
    bipolar: true,
    tick: 0,
    restarts: 0,
    theme: 'midnight',
  });
  const view = render(ScopePanel, props);
  const legend = () => [...view.container.querySelectorAll('.legend li')].map((li) => li.textContent!.replace(/\s+/g, ' ').trim());
  const marks = () => [...view.container.querySelectorAll<HTMLElement>('.legend .mark')].map((m) => m.style.background);
  const flashes = () => view.container.querySelectorAll('.flash').length;
  return { props, legend, marks, flashes, view };
}

describe('the scope panel', () => {
  it.each([
    { name: 'no live values yet', values: undefined, legend: ['A 0.00', 'B 0.00', 'C 0.00', 'D 0.00'] },
    { name: 'live values', values: [0.5, -0.125, 1, -1], legend: ['A 0.50', 'B -0.13', 'C 1.00', 'D -1.00'] },
  ])('shows $name in the legend', ({ values, legend: expected }) => {
    const { legend, view } = mount(values);
    expect(legend()).toEqual(expected);
    expect(view.getByText('1 · Sine')).toBeTruthy();
    expect(view.getByText('0.25 Hz')).toBeTruthy();
  });

  it('colours the legend from the scheme, again after a scheme change', async () => {
    const { props, marks } = mount(undefined);
    expect(marks()).toEqual(['rgb(10, 20, 30)', 'rgb(20, 30, 40)', 'rgb(30, 40, 50)', 'rgb(40, 50, 60)']);
    document.documentElement.setAttribute('data-theme', 'light');
    props.theme = 'light';
    await new Promise((done) => setTimeout(done));
    flushSync();
    expect(marks()).toEqual(['rgb(200, 100, 0)', 'rgb(133, 100, 67)', 'rgb(67, 100, 133)', 'rgb(0, 100, 200)']);
  });

  it('flashes at each restart, never before the first', () => {
    const { props, flashes, view } = mount(undefined);
    expect(flashes()).toBe(0);
    props.restarts = 1;
    flushSync();
    const first = view.container.querySelector('.flash');
    expect(first).not.toBeNull();
    props.restarts = 2;
    flushSync();
    // A new overlay, so that its fade starts again.
    expect(flashes()).toBe(1);
    expect(view.container.querySelector('.flash')).not.toBe(first);
  });
});
