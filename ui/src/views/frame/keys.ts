// The page's keyboard shortcuts: which system the page runs on, the key texts
// the Undo and Redo titles name, and which key presses mean undo or redo.

// Apple systems are those whose user agent names Mac, iPhone or iPad.
export function isApple(userAgent: string = typeof navigator === 'undefined' ? '' : navigator.userAgent): boolean {
  return /Mac|iPhone|iPad/.test(userAgent);
}

export function undoKeyText(apple = isApple()): string {
  return apple ? '⌘Z' : 'Ctrl+Z';
}

export function redoKeyText(apple = isApple()): string {
  return apple ? '⇧⌘Z' : 'Ctrl+Y';
}

const NOT_TEXT_INPUTS = new Set(['checkbox', 'radio', 'range']);

// True when the focus is in text entry: an input other than a checkbox, radio
// button or range, a text area, or an editable element.
export function isTextEntry(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  const input = target.closest('input');
  if (input) return !NOT_TEXT_INPUTS.has(input.type);
  if (target.closest('textarea')) return true;
  const editable = target.closest('[contenteditable]');
  if (!(editable instanceof HTMLElement)) return false;
  return editable.isContentEditable ?? editable.getAttribute('contenteditable') !== 'false';
}

export type Shortcut = 'undo' | 'redo';

// What a key press asks for: Command or Control without Option/Alt, outside
// text entry; "z" undoes, Shift+"z" or "y" redoes.
export function shortcutOf(event: KeyboardEvent): Shortcut | null {
  if (!(event.metaKey || event.ctrlKey) || event.altKey) return null;
  if (isTextEntry(event.target)) return null;
  const key = event.key.toLowerCase();
  if (key === 'z') return event.shiftKey ? 'redo' : 'undo';
  if (key === 'y') return 'redo';
  return null;
}

// Listens on the window; a handled key's default action is cancelled.
export function listenShortcuts(actions: Record<Shortcut, () => void>): () => void {
  const onKey = (event: KeyboardEvent) => {
    const shortcut = shortcutOf(event);
    if (!shortcut) return;
    event.preventDefault();
    actions[shortcut]();
  };
  window.addEventListener('keydown', onKey);
  return () => window.removeEventListener('keydown', onKey);
}
