// The modulation view, mounted on the page's patch store: the list of routes
// into sources (only those, in route order; add, retarget, remove), the
// switch to the grid with its column choice, and the full-window grid.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import ModulationView from './ModulationView.svelte';
import { patchStore, replacePatch, starterPatch } from '../../../model/patch.svelte';
import type { Route } from '../../../model/types';
import { stubLayout } from '../../mountStubs';

beforeAll(stubLayout);
afterEach(cleanup);

// The starter patch (sources 1 and 2 on) with these routes.
function mount(routes: Route[]) {
  const patch = starterPatch();
  patch.routes = routes;
  replacePatch(patch);
  return render(ModulationView);
}

const toSource = (from: number, tap: number, index: number, param: Route['param'], amount: number): Route =>
  ({ from, tap, to: 'source', index, param, amount }) as Route;
const lines = () => screen.queryAllByRole('combobox', { name: 'To' }).map((select) => select.getAttribute('title'));

describe('the modulation list', () => {
  it.each([
    { name: 'no route', routes: [], shown: [] },
    { name: 'routes to outputs only', routes: [{ from: 0, tap: 0, to: 'output', index: 0, amount: 1 } as Route], shown: [] },
    {
      name: 'mixed routes, in route order',
      routes: [toSource(1, 0, 0, 'rate', 0.5), { from: 0, tap: 0, to: 'output', index: 0, amount: 1 } as Route, toSource(0, 2, 1, 'depth', -0.2)],
      shown: ['1 · Sine Speed', '2 · Triangle Depth'],
    },
  ])('shows $name', ({ routes, shown }) => {
    mount(routes);
    expect(lines()).toEqual(shown);
    expect(screen.queryByText('No modulation yet.') !== null).toBe(shown.length === 0);
  });

  it('adds a modulation from the first source to the next, and removes it', async () => {
    mount([]);
    await fireEvent.click(screen.getByRole('button', { name: /Add modulation/ }));
    expect(patchStore.routes).toEqual([toSource(0, 0, 1, 'rate', 0.25)]);
    expect(lines()).toEqual(['2 · Triangle Speed']);
    await fireEvent.click(screen.getByRole('button', { name: 'Remove this modulation' }));
    expect(patchStore.routes).toEqual([]);
    expect(screen.getByText('No modulation yet.')).toBeTruthy();
  });

  it('retargets a route to another source and parameter', async () => {
    mount([toSource(0, 0, 1, 'rate', 0.5)]);
    await fireEvent.change(screen.getByRole('combobox', { name: 'To' }), { target: { value: '0:depth' } });
    expect(patchStore.routes[0]).toMatchObject({ index: 0, param: 'depth', amount: 0.5 });
    expect(lines()).toEqual(['1 · Sine Depth']);
  });
});

describe('the grid', () => {
  it('shows the chosen parameter of each source and opens over the whole window', async () => {
    mount([toSource(0, 0, 1, 'depth', 0.5)]);
    await fireEvent.click(screen.getByRole('button', { name: 'Grid' }));
    const cell = () => screen.getAllByRole('slider').find((s) => s.getAttribute('aria-valuenow') === '50');
    expect(cell()).toBeUndefined();
    await fireEvent.change(screen.getByRole('combobox', { name: "What the grid's columns are" }), { target: { value: 'depth' } });
    expect(cell()).toBeTruthy();
    expect(patchStore.routes).toEqual([toSource(0, 0, 1, 'depth', 0.5)]);
    await fireEvent.click(screen.getByRole('button', { name: 'Maximize the modulation grid' }));
    const dialog = screen.getByRole('dialog', { name: 'Modulation grid' });
    expect(within(dialog).getAllByRole('slider').some((s) => s.textContent!.trim() === '50%')).toBe(true);
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Done' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
