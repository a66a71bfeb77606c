// The contrast of every visible text of a page against what is really behind
// it, measured in the browser: each text node (and each choice's and field's
// shown value) is taken with the colour it is drawn in and the colour of the
// pixels under it, both worked out from the element's ancestors, their
// background colours and their opacity groups, then compared by the WCAG
// contrast ratio. Text over a picture or a canvas is not measured.
import type { Page } from 'playwright-core';

export interface TextContrast {
  text: string;
  ratio: number;
  // The shown colours, for the failure message.
  fg: string;
  bg: string;
  where: string;
}

export function measureContrast(page: Page): Promise<TextContrast[]> {
  return page.evaluate(() => {
    type Rgba = [number, number, number, number];

    const probe = document.createElement('canvas').getContext('2d')!;
    // Any CSS colour the style engine gives back, as 0-255 channels and alpha.
    function parse(colour: string): Rgba {
      const m = colour.match(/^rgba?\(([^)]+)\)$/);
      if (m) {
        const [r, g, b, a] = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
        return [r, g, b, a ?? 1];
      }
      // color(srgb ...), oklch(...) and the like: let a canvas resolve it.
      probe.clearRect(0, 0, 1, 1);
      probe.fillStyle = colour;
      probe.fillRect(0, 0, 1, 1);
      const d = probe.getImageData(0, 0, 1, 1).data;
      return [d[0], d[1], d[2], d[3] / 255];
    }
    const over = (top: Rgba, base: Rgba): Rgba => {
      const a = top[3];
      return [top[0] * a + base[0] * (1 - a), top[1] * a + base[1] * (1 - a), top[2] * a + base[2] * (1 - a), 1];
    };
    const mix = (a: Rgba, b: Rgba, t: number): Rgba => [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, 1];
    const luminance = (c: Rgba) => {
      const lin = (v: number) => {
        const s = v / 255;
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      };
      return 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2]);
    };
    const ratio = (a: Rgba, b: Rgba) => {
      const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
      return (hi + 0.05) / (lo + 0.05);
    };
    const hex = (c: Rgba) => '#' + c.slice(0, 3).map((v) => Math.round(v).toString(16).padStart(2, '0')).join('');

    // The final colour of one pixel of `element`'s box, with or without the
    // text drawn on it: from the root down, each element paints its
    // background over what is behind it, and an element with opacity below 1
    // fades its whole painted group into what was behind it.
    function pixel(element: Element, text: Rgba | null): Rgba {
      const chain: Element[] = [];
      for (let e: Element | null = element; e; e = e.parentElement) chain.unshift(e);
      const paint = (i: number, base: Rgba): Rgba => {
        const style = getComputedStyle(chain[i]);
        let inner = over(parse(style.backgroundColor), base);
        inner = i + 1 < chain.length ? paint(i + 1, inner) : text ? over(text, inner) : inner;
        const opacity = Number(style.opacity);
        return opacity < 1 ? mix(base, inner, opacity) : inner;
      };
      return paint(0, [255, 255, 255, 1]);
    }

    const shown = (element: Element) => {
      const style = getComputedStyle(element);
      if (style.visibility !== 'visible' || element.closest('[aria-hidden="true"], option, script, style, svg')) return false;
      const box = element.getBoundingClientRect();
      return box.width > 0 && box.height > 0 && box.bottom > 0 && box.right > 0 && box.top < innerHeight && box.left < innerWidth;
    };
    // Whether a text's box is cut away by an ancestor that hides its overflow.
    const clippedAway = (box: DOMRect, element: Element) => {
      for (let e: Element | null = element; e; e = e.parentElement) {
        const style = getComputedStyle(e);
        if (style.overflow === 'visible' && style.overflowX === 'visible' && style.overflowY === 'visible') continue;
        const clip = e.getBoundingClientRect();
        if (box.right <= clip.left || box.left >= clip.right || box.bottom <= clip.top || box.top >= clip.bottom) return true;
      }
      return false;
    };

    const found: { element: Element; text: string }[] = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent!.trim();
      const element = node.parentElement;
      if (!text || !element || !shown(element)) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const box = range.getBoundingClientRect();
      if (box.width === 0 || box.height === 0 || clippedAway(box, element)) continue;
      found.push({ element, text });
    }
    for (const field of document.querySelectorAll('select, input[type="text"], input[type="number"]')) {
      if (!shown(field)) continue;
      const text = field instanceof HTMLSelectElement ? (field.selectedOptions[0]?.textContent ?? '') : (field as HTMLInputElement).value;
      if (text.trim()) found.push({ element: field, text: text.trim() });
    }

    return found.map(({ element, text }) => {
      const colour = parse(getComputedStyle(element).color);
      const fg = pixel(element, colour);
      const bg = pixel(element, null);
      const path = [element.tagName.toLowerCase(), ...[...element.classList].filter((c) => !c.startsWith('svelte-')).map((c) => '.' + c)].join('');
      const parent = element.parentElement;
      const where = parent ? `${parent.tagName.toLowerCase()}${[...parent.classList].filter((c) => !c.startsWith('svelte-')).map((c) => '.' + c).join('')} > ${path}` : path;
      return { text, ratio: Math.round(ratio(fg, bg) * 100) / 100, fg: hex(fg), bg: hex(bg), where };
    });
  });
}
