// Where an explanation bubble stands beside its button: centred on it, held
// inside the window, below the button when there is room, else above.

export const TIP_WIDTH = 260;

export interface TipPlace {
  left: number;
  top: number;
  above: boolean;
}

export function tipPlace(button: { left: number; right: number; top: number; bottom: number }, windowWidth: number, windowHeight: number): TipPlace {
  const centre = (button.left + button.right) / 2;
  const left = Math.min(Math.max(centre - TIP_WIDTH / 2, 8), windowWidth - TIP_WIDTH - 8);
  if (button.bottom + 120 < windowHeight) return { left, top: button.bottom + 6, above: false };
  return { left, top: button.top - 6, above: true };
}
