// A dialog that opens another: only the one in front keeps Tab inside it;
// closing it gives the focus back to its opener in the dialog behind, and
// Escape, which closes both, gives it back to the page's control that opened
// the first.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import Harness from './FocusHarness.test.svelte';

// jsdom lays nothing out: every element counts as shown.
beforeAll(() => {
  Element.prototype.getClientRects = function () {
    return [this.getBoundingClientRect()] as unknown as DOMRectList;
  };
});
afterEach(cleanup);

const button = (name: string) => screen.getByRole('button', { name });
const dialog = (name: string) => screen.getByRole('dialog', { name });

// Focuses `control` and clicks it, as Enter on a focused button does.
async function press(control: HTMLElement) {
  control.focus();
  await fireEvent.click(control);
}

// The focus returns once the closing change is done.
const settle = () => tick().then(() => new Promise((done) => setTimeout(done, 0)));

async function openBoth() {
  render(Harness);
  await press(button('Open'));
  await press(button('More'));
}

describe('a dialog that opens another', () => {
  it('keeps Tab inside the one in front', async () => {
    await openBoth();
    const inner = dialog('Inner');
    const [first, last] = [inner.querySelector('header button') as HTMLElement, button('Inner action')];
    last.focus();
    await fireEvent.keyDown(window, { key: 'Tab' });
    expect(document.activeElement).toBe(first);
    await fireEvent.keyDown(window, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(last);
  });

  it('gives the focus back to its opener in the dialog behind', async () => {
    await openBoth();
    await press(dialog('Inner').querySelector('header button') as HTMLElement);
    await settle();
    expect(screen.queryByRole('dialog', { name: 'Inner' })).toBeNull();
    expect(document.activeElement).toBe(button('More'));
    // The dialog behind keeps Tab inside it again.
    button('More').focus();
    await fireEvent.keyDown(window, { key: 'Tab' });
    expect(document.activeElement).toBe(dialog('Outer').querySelector('header button'));
  });

  it('gives the focus back to the page’s opener when Escape closes both', async () => {
    await openBoth();
    await fireEvent.keyDown(window, { key: 'Escape' });
    await settle();
    expect(screen.queryAllByRole('dialog')).toEqual([]);
    expect(document.activeElement).toBe(button('Open'));
  });
});
