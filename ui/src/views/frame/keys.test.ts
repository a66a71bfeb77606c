// Undo and redo keys: which presses count, where the focus blocks them, what
// the window's listener does with them, and the key texts of the titles.
import { describe, expect, it, vi } from 'vitest';
import { isApple, listenShortcuts, redoKeyText, shortcutOf, undoKeyText } from './keys';

function keyIn(target: Element, init: KeyboardEventInit) {
  const event = new KeyboardEvent('keydown', { bubbles: true, ...init });
  Object.defineProperty(event, 'target', { value: target });
  return event;
}

describe('shortcuts', () => {
  const body = document.body;
  it.each([
    [{ key: 'z', ctrlKey: true }, 'undo'],
    [{ key: 'Z', metaKey: true }, 'undo'],
    [{ key: 'z', ctrlKey: true, shiftKey: true }, 'redo'],
    [{ key: 'Z', ctrlKey: true, shiftKey: true }, 'redo'],
    [{ key: 'y', ctrlKey: true }, 'redo'],
    [{ key: 'z', metaKey: true, altKey: true }, null],
    [{ key: 'Z', ctrlKey: true, altKey: true }, null],
    [{ key: 'z' }, null],
    [{ key: 'x', ctrlKey: true }, null],
  ] as const)('%o means %s', (init, shortcut) => {
    expect(shortcutOf(keyIn(body, init))).toBe(shortcut);
  });

  it.each([
    ['<input type="number">', null],
    ['<input type="text">', null],
    ['<input>', null],
    ['<textarea></textarea>', null],
    ['<input type="checkbox">', 'undo'],
    ['<input type="radio">', 'undo'],
    ['<input type="range">', 'undo'],
    ['<button>b</button>', 'undo'],
  ])('Ctrl+Z with the focus in %s means %s', (html, shortcut) => {
    const holder = document.createElement('div');
    holder.innerHTML = html;
    expect(shortcutOf(keyIn(holder.firstElementChild!, { key: 'z', ctrlKey: true }))).toBe(shortcut);
  });

  it('blocks keys inside an editable element', () => {
    const holder = document.createElement('div');
    holder.setAttribute('contenteditable', 'true');
    holder.innerHTML = '<span>x</span>';
    document.body.append(holder);
    expect(shortcutOf(keyIn(holder.firstElementChild!, { key: 'z', ctrlKey: true }))).toBe(null);
    holder.remove();
  });

  it('runs a handled key on the window and cancels its default, and leaves other keys alone', () => {
    const actions = { undo: vi.fn(), redo: vi.fn() };
    const stop = listenShortcuts(actions);
    const field = document.createElement('input');
    document.body.append(field);
    const press = (target: EventTarget, init: KeyboardEventInit) => {
      const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
      target.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect([
      press(document.body, { key: 'z', ctrlKey: true }),
      press(document.body, { key: 'y', ctrlKey: true }),
      press(document.body, { key: 'x', ctrlKey: true }),
      press(field, { key: 'z', ctrlKey: true }),
    ]).toEqual([true, true, false, false]);
    expect([actions.undo.mock.calls.length, actions.redo.mock.calls.length]).toEqual([1, 1]);
    stop();
    expect(press(document.body, { key: 'z', ctrlKey: true })).toBe(false);
    expect(actions.undo).toHaveBeenCalledTimes(1);
    field.remove();
  });

  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64)', false, 'Ctrl+Z', 'Ctrl+Y'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', true, '⌘Z', '⇧⌘Z'],
    ['Mozilla/5.0 (iPad; CPU OS 17_0)', true, '⌘Z', '⇧⌘Z'],
  ])('%s: Apple %s, keys %s and %s', (ua, apple, undo, redo) => {
    expect(isApple(ua)).toBe(apple);
    expect(undoKeyText(isApple(ua))).toBe(undo);
    expect(redoKeyText(isApple(ua))).toBe(redo);
  });
});
