// The page's own preferences, kept in local storage: the colour scheme
// (followed live when the choice is "system"), the interface size and the
// panel layout. The colours themselves live in the styles.
import { applyZoom, isDesktop } from './host';
import { isRecord, readJson, readKey, writeKey } from './storage';

export const THEME_KEY = 'vantorell.theme';
export const UI_SCALE_KEY = 'vantorell.uiScale';
export const LAYOUT_KEY = 'vantorell.lumerand.layout';

export type ThemeId = 'midnight' | 'graphite' | 'violet' | 'amber' | 'daylight' | 'paper';

export interface Theme {
  id: ThemeId;
  name: string;
  dark: boolean;
  swatch: readonly [string, string, string, string];
}

export const THEMES: readonly Theme[] = [
  { id: 'midnight', name: 'Midnight', dark: true, swatch: ['#0e1013', '#1b1f26', '#5ef0c0', '#ffb454'] },
  { id: 'graphite', name: 'Graphite', dark: true, swatch: ['#121314', '#202224', '#6aa8ff', '#ff9f6b'] },
  { id: 'violet', name: 'Violet', dark: true, swatch: ['#110f17', '#201d2b', '#b68cff', '#5ee6ff'] },
  { id: 'amber', name: 'Amber CRT', dark: true, swatch: ['#0b0906', '#1c1710', '#ffb000', '#ff5e3a'] },
  { id: 'daylight', name: 'Daylight', dark: false, swatch: ['#f3f4f6', '#ffffff', '#0f9d76', '#d9822b'] },
  { id: 'paper', name: 'Paper', dark: false, swatch: ['#f4efe6', '#fffaf2', '#2d5bd7', '#c2410c'] },
];

const DARK_QUERY = '(prefers-color-scheme: dark)';

function darkQuery(): MediaQueryList | null {
  return typeof matchMedia === 'function' ? matchMedia(DARK_QUERY) : null;
}

export function resolveTheme(choice: string, systemDark: boolean): ThemeId {
  if (choice === 'system') return systemDark ? 'midnight' : 'daylight';
  return THEMES.find((t) => t.id === choice)?.id ?? 'midnight';
}

class ThemeStore {
  choice = $state(readKey(THEME_KEY) ?? 'midnight');
  systemDark = $state(darkQuery()?.matches ?? true);
  resolved = $derived(resolveTheme(this.choice, this.systemDark));

  set(choice: string): void {
    this.choice = choice;
    this.apply();
    writeKey(THEME_KEY, choice);
  }

  apply(): void {
    document.documentElement.dataset.theme = this.resolved;
  }

  // Follows the system's light or dark setting; returns the function that stops.
  follow(): () => void {
    const query = darkQuery();
    if (!query) return () => {};
    const change = (event: MediaQueryListEvent) => {
      this.systemDark = event.matches;
      this.apply();
    };
    query.addEventListener('change', change);
    return () => query.removeEventListener('change', change);
  }
}

export const themeStore = new ThemeStore();

// ---- Interface size ----

export const UI_SCALES: readonly number[] = [0.75, 0.85, 1, 1.15, 1.3, 1.5];

export const uiScaleText = (value: number): string => `${Math.round(value * 100)}%`;

export function storedUiScale(): number {
  const text = readKey(UI_SCALE_KEY);
  if (text === null || text.trim() === '') return 1;
  const value = Number(text);
  return value >= 0.5 && value <= 2 ? value : 1;
}

export const uiScale = $state({ value: storedUiScale() });

const applied = { value: 1 };

function isTablet(): boolean {
  const ua = navigator.userAgent;
  return /iPad/.test(ua) || (/Mac/.test(ua) && navigator.maxTouchPoints > 1);
}

function rewriteViewport(v: number): void {
  const meta = document.querySelector<HTMLMetaElement>('meta[name="viewport"]');
  if (!meta) return;
  if (v === 1) {
    meta.content = 'width=device-width, initial-scale=1.0, viewport-fit=cover';
    return;
  }
  const viewport = window.visualViewport;
  const width = viewport ? viewport.width * viewport.scale : window.innerWidth * applied.value;
  meta.content =
    `width=${Math.round(width / v)}, initial-scale=${v}, minimum-scale=${v}, maximum-scale=${v}, ` +
    'user-scalable=no, viewport-fit=cover';
}

// Scales the whole page: the viewport on a tablet, the web view's zoom on the
// desktop, the root element's CSS zoom in a plain browser.
export async function applyUiScale(v: number): Promise<void> {
  if (isTablet()) rewriteViewport(v);
  else if (isDesktop) await applyZoom(v);
  else document.documentElement.style.setProperty('zoom', String(v));
  applied.value = v;
}

export function setUiScale(v: number): void {
  uiScale.value = v;
  writeKey(UI_SCALE_KEY, String(v));
  applyUiScale(v).catch((error) => console.warn('Couldn\u2019t scale the interface', error));
}

// At page start: the stored size, when it is not 1; on a tablet again after
// every turn of the device.
export function startUiScale(): void {
  // A size the host refuses at start leaves the page at its natural size;
  // Settings still shows the stored one and applies it when chosen again.
  if (uiScale.value !== 1) applyUiScale(uiScale.value).catch(() => {});
  if (typeof window !== 'undefined' && isTablet()) {
    window.addEventListener('orientationchange', () => {
      setTimeout(() => {
        // As at start: a refusal leaves the size the device turned with.
        if (uiScale.value !== 1) applyUiScale(uiScale.value).catch(() => {});
      }, 300);
    });
  }
}

// ---- Panel layout ----

export interface Layout {
  leftWidth: number;
  rightWidth: number;
  leftOpen: boolean;
  rightOpen: boolean;
  share: number;
  tab: 'source' | 'output';
  bottom: 'routing' | 'modulation';
}

export const LAYOUT_DEFAULTS: Readonly<Layout> = {
  leftWidth: 250,
  rightWidth: 360,
  leftOpen: true,
  rightOpen: true,
  share: 0.5,
  tab: 'source',
  bottom: 'routing',
};

export const LEFT_BOUNDS = [200, 420] as const;
export const RIGHT_BOUNDS = [320, 520] as const;
export const SHARE_BOUNDS = [0.3, 0.85] as const;

const clamp = (v: number, [low, high]: readonly [number, number]) => Math.min(high, Math.max(low, v));

// The stored layout laid over the defaults. A stored value of the wrong type
// is ignored, so the panels never open with a width of "abc".
export function readLayout(): Layout {
  const layout: Layout = { ...LAYOUT_DEFAULTS };
  const stored = readJson(LAYOUT_KEY);
  if (isRecord(stored)) {
    const number = (v: unknown) => typeof v === 'number' && Number.isFinite(v);
    if (number(stored.leftWidth)) layout.leftWidth = stored.leftWidth as number;
    if (number(stored.rightWidth)) layout.rightWidth = stored.rightWidth as number;
    if (typeof stored.leftOpen === 'boolean') layout.leftOpen = stored.leftOpen;
    if (typeof stored.rightOpen === 'boolean') layout.rightOpen = stored.rightOpen;
    if (number(stored.share)) layout.share = clamp(stored.share as number, SHARE_BOUNDS);
    if (stored.bottom === 'routing' || stored.bottom === 'modulation') layout.bottom = stored.bottom;
    if (stored.share === 0.64) layout.share = 0.5;
    if (stored.tab === 'routing') layout.bottom = 'modulation';
  }
  layout.leftWidth = clamp(layout.leftWidth, LEFT_BOUNDS);
  layout.rightWidth = clamp(layout.rightWidth, RIGHT_BOUNDS);
  // The right panel always opens on the source editor.
  layout.tab = 'source';
  return layout;
}

class LayoutStore implements Layout {
  leftWidth = $state(LAYOUT_DEFAULTS.leftWidth);
  rightWidth = $state(LAYOUT_DEFAULTS.rightWidth);
  leftOpen = $state(LAYOUT_DEFAULTS.leftOpen);
  rightOpen = $state(LAYOUT_DEFAULTS.rightOpen);
  share = $state(LAYOUT_DEFAULTS.share);
  tab: Layout['tab'] = $state(LAYOUT_DEFAULTS.tab);
  bottom: Layout['bottom'] = $state(LAYOUT_DEFAULTS.bottom);

  readonly defaults = LAYOUT_DEFAULTS;
  readonly leftBounds = LEFT_BOUNDS;
  readonly rightBounds = RIGHT_BOUNDS;
  readonly shareBounds = SHARE_BOUNDS;

  // Once, when the root view mounts.
  make(): void {
    Object.assign(this, readLayout());
  }

  record(): Layout {
    const { leftWidth, rightWidth, leftOpen, rightOpen, share, tab, bottom } = this;
    return { leftWidth, rightWidth, leftOpen, rightOpen, share, tab, bottom };
  }

  save(): void {
    writeKey(LAYOUT_KEY, JSON.stringify(this.record()));
  }
}

export const layoutStore = new LayoutStore();
