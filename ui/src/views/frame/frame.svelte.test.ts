// The frame's behaviour: the focus guard, menus and explanation bubbles
// against presses that only focus the window, a menu's focus back on its
// button, the side panels' splitters,
// rails and slides, and the centre split.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { justFocused, startFocusGuard, type FocusSource } from '../controls/focusGuard.svelte';
import { tipPlace } from '../controls/tipPlace';
import { draggedShare, draggedWidth, type Layout } from './layout';
import MenuHarness from '../controls/MenuHarness.test.svelte';
import ShellHarness from './ShellHarness.test.svelte';

function fakeFocus(initial: boolean) {
  let handler: (focused: boolean) => void = () => {};
  const source: FocusSource = {
    initial: () => initial,
    follow: (h) => {
      handler = h;
      return () => {};
    },
  };
  return { source, set: (focused: boolean) => handler(focused) };
}

let stopGuard: () => void = () => {};

beforeEach(() => vi.useFakeTimers());

afterEach(() => {
  stopGuard();
  cleanup();
  vi.useRealTimers();
});

describe('focus guard', () => {
  it('is on while unfocused, goes off 400 ms after focus, and a press ends it', async () => {
    const focus = fakeFocus(false);
    stopGuard = startFocusGuard(focus.source);
    await vi.advanceTimersByTimeAsync(0);
    expect(justFocused()).toBe(true);
    focus.set(true);
    await vi.advanceTimersByTimeAsync(399);
    expect(justFocused()).toBe(true);
    focus.set(false);
    focus.set(true);
    await vi.advanceTimersByTimeAsync(399);
    expect(justFocused()).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(justFocused()).toBe(false);

    focus.set(false);
    window.dispatchEvent(new Event('pointerdown'));
    expect(justFocused()).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(justFocused()).toBe(false);
  });
});

describe('menus and bubbles', () => {
  const press = (element: Element) => fireEvent.pointerDown(element, { button: 0, pointerType: 'mouse' });

  it('keeps an open menu through the press that focuses the window and closes it on the next', async () => {
    const focus = fakeFocus(true);
    stopGuard = startFocusGuard(focus.source);
    await vi.advanceTimersByTimeAsync(0);
    const run = vi.fn();
    render(MenuHarness, { items: [{ label: 'Help', hint: 'Vantorell Lumerand help', icon: 'helpPage', run }] });
    await fireEvent.click(screen.getByRole('button', { name: 'Help and about' }));
    expect(screen.getByRole('menu')).toBeTruthy();
    focus.set(false);
    focus.set(true);
    await press(screen.getByText('Elsewhere'));
    await vi.advanceTimersByTimeAsync(0);
    expect(screen.queryByRole('menu')).toBeTruthy();
    await press(screen.getByText('Elsewhere'));
    expect(screen.queryByRole('menu')).toBeNull();

    // Escape and a choice close the list; the focus in it goes back to the
    // menu's button.
    const button = screen.getByRole('button', { name: 'Help and about' });
    await fireEvent.click(button);
    screen.getByRole('menuitem').focus();
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(button);

    await fireEvent.click(button);
    screen.getByRole('menuitem').focus();
    await fireEvent.click(screen.getByRole('menuitem'));
    expect(run).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  it('opens a bubble on mouse hover only, pins it on click and closes it on a second click, an outside press or a scroll', async () => {
    stopGuard = startFocusGuard(fakeFocus(true).source);
    await vi.advanceTimersByTimeAsync(0);
    render(MenuHarness, { items: [] });
    const tip = screen.getByRole('button', { name: 'What this does' });
    await fireEvent.pointerEnter(tip, { pointerType: 'touch' });
    expect(screen.queryByRole('tooltip')).toBeNull();
    await fireEvent.pointerEnter(tip, { pointerType: 'mouse' });
    expect(screen.getByRole('tooltip').textContent?.trim()).toBe('Explains the control.');
    await fireEvent.pointerLeave(tip, { pointerType: 'mouse' });
    expect(screen.queryByRole('tooltip')).toBeNull();

    await fireEvent.click(tip);
    await fireEvent.pointerLeave(tip, { pointerType: 'mouse' });
    expect(screen.queryByRole('tooltip')).toBeTruthy();
    await fireEvent.click(tip);
    expect(screen.queryByRole('tooltip')).toBeNull();

    await fireEvent.click(tip);
    await press(screen.getByText('Elsewhere'));
    expect(screen.queryByRole('tooltip')).toBeNull();
    await fireEvent.click(tip);
    await fireEvent.scroll(window);
    expect(screen.queryByRole('tooltip')).toBeNull();
  });

  it.each([
    ['in the middle', { left: 500, right: 516, top: 100, bottom: 116 }, { left: 378, top: 122, above: false }],
    ['at the left edge', { left: 2, right: 18, top: 100, bottom: 116 }, { left: 8, top: 122, above: false }],
    ['at the right edge', { left: 1270, right: 1280, top: 100, bottom: 116 }, { left: 1012, top: 122, above: false }],
    ['near the bottom', { left: 500, right: 516, top: 700, bottom: 716 }, { left: 378, top: 694, above: true }],
  ])('places the bubble of a button %s', (_, box, place) => {
    expect(tipPlace(box, 1280, 800)).toEqual(place);
  });
});

describe('panels', () => {
  it.each([
    ['left', 250, 1000, 420],
    ['left', 250, -1000, 200],
    ['left', 250, 10.6, 261],
    ['right', 360, 40, 320],
    ['right', 360, -100, 460],
  ] as const)('the %s panel from %i px dragged %d px is %i px', (side, start, distance, width) => {
    expect(draggedWidth(side, start, distance)).toBe(width);
  });

  it.each([
    [0.5, -1000, 600, 0.3],
    [0.5, 60, 600, 0.6],
    [0.5, 1000, 600, 0.85],
    [0.5, 0.2, 0, 0.7],
  ])('the centre share %d dragged %d px over %d px is %d', (share, distance, height, result) => {
    expect(draggedShare(share, distance, height)).toBeCloseTo(result, 10);
  });

  function mountShell() {
    const layout = $state<Layout>({ leftWidth: 250, rightWidth: 360, leftOpen: true, rightOpen: true, share: 0.5, tab: 'source', bottom: 'routing' });
    const save = vi.fn();
    render(ShellHarness, { layout, save });
    return { layout, save };
  }

  it('drags a side splitter within its limits, saves at the release and resets on a double click', async () => {
    const { layout, save } = mountShell();
    const splitter = screen.getByRole('separator', { name: 'Presets width' });
    expect(splitter.title).toBe('Presets width · drag to resize, double-click to reset');
    expect(splitter.getAttribute('aria-orientation')).toBe('vertical');
    await fireEvent.pointerDown(splitter, { pointerId: 3, button: 0, clientX: 250 });
    await fireEvent.pointerMove(splitter, { pointerId: 3, clientX: 900 });
    expect(layout.leftWidth).toBe(420);
    expect(save).not.toHaveBeenCalled();
    await fireEvent.pointerCancel(splitter, { pointerId: 3 });
    await fireEvent.lostPointerCapture(splitter, { pointerId: 3 });
    expect(save).toHaveBeenCalledTimes(1);
    await fireEvent.dblClick(splitter);
    expect(layout.leftWidth).toBe(250);
    expect(save).toHaveBeenCalledTimes(2);
  });

  it('closes a panel to a rail and opens it again within the slide, ending open with its content', async () => {
    const { layout, save } = mountShell();
    await fireEvent.click(screen.getByRole('button', { name: 'Hide presets' }));
    expect(layout.leftOpen).toBe(false);
    // While sliding out, the content stays (fading) and no rail shows yet.
    expect(screen.queryByTitle('Show presets')).toBeNull();
    await vi.advanceTimersByTimeAsync(230);
    const rail = screen.getByTitle('Show presets');
    expect(rail.textContent?.trim()).toBe('PRESETS');
    await fireEvent.click(rail);
    await vi.advanceTimersByTimeAsync(100);
    await fireEvent.click(screen.getByRole('button', { name: 'Hide presets' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Hide presets' }));
    await vi.advanceTimersByTimeAsync(230);
    expect(layout.leftOpen).toBe(true);
    expect(screen.getByRole('button', { name: 'Hide presets' })).toBeTruthy();
    expect(save).toHaveBeenCalledTimes(4);
  });
});
