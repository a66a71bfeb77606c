// The shell's window module: the window the page runs in, its focus and focus
// changes, dragging it and toggling its maximised state.
import { currentLabel, invoke, listen } from './core';
import { Image } from './image';

export const FOCUS_EVENT = 'lumerand://focus';
export const BLUR_EVENT = 'lumerand://blur';

export class Window {
  constructor(readonly label: string) {}

  isFocused(): Promise<boolean> {
    return invoke<boolean>('plugin:window|is_focused', { label: this.label });
  }

  // Calls `handler` with true when the window gains focus and false when it
  // loses it; resolves to the function that stops both.
  async onFocusChanged(handler: (focused: boolean) => void): Promise<() => void> {
    const stopFocus = await listen(FOCUS_EVENT, () => handler(true));
    try {
      const stopBlur = await listen(BLUR_EVENT, () => handler(false));
      return () => {
        stopFocus();
        stopBlur();
      };
    } catch (error) {
      stopFocus();
      throw error;
    }
  }

  startDragging(): Promise<void> {
    return invoke<null>('plugin:window|start_dragging', { label: this.label }).then(() => undefined);
  }

  toggleMaximize(): Promise<void> {
    return invoke<null>('plugin:window|toggle_maximize', { label: this.label }).then(() => undefined);
  }

  // An icon in the form the shell takes: 8-bit RGBA pixels.
  static icon(rgba: Uint8Array, width: number, height: number): Image {
    return new Image(rgba, width, height);
  }
}

export function getCurrentWindow(): Window {
  return new Window(currentLabel());
}

export { Image };
