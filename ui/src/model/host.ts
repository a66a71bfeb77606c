// Which host the page runs in, and the few things the page asks of it. In the
// desktop shell the shell's modules are loaded on first use; in a plain
// browser the same asks fall back to what the browser offers.
import { opener_scope } from '../../lumerand.config.json';

// True when the desktop shell's bridge object was present at load time.
export const isDesktop: boolean = typeof window !== 'undefined' && window.__LUMERAND_SHELL__ !== undefined;

// The maker's sites the opener may open: "https://host/*" patterns without
// the "*".
export const PRODUCT_SITE = opener_scope[0].slice(0, -1);
export const COMPANY_SITE = opener_scope[1].slice(0, -1);

type CommandBridge = typeof import('../shell/core');
let commandBridge: CommandBridge | null = null;

// Loads the shell's command-bridge module, once. The page's start loads it
// before it mounts, so that the commands of the start go out while it mounts
// instead of after the window's first layout (which delays the answer of a
// module fetch by as long as it takes).
export async function loadCommandBridge(): Promise<CommandBridge> {
  commandBridge ??= await import('../shell/core');
  return commandBridge;
}

// On the desktop the module starts loading as soon as this module runs, while
// the rest of the page's script still runs; the page's start waits for it
// only then.
if (isDesktop) loadCommandBridge().catch(() => {});

// Calls one of the program's commands; only ever called when `isDesktop`.
// Once the bridge module is loaded, the call is posted before this returns.
export async function callCommand<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const { invoke } = commandBridge ?? (await loadCommandBridge());
  return invoke<T>(cmd, args);
}

// A failure's text: command errors arrive as the text itself.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

// Opens a web address in the default browser (desktop) or a new tab.
export async function openWebAddress(url: string): Promise<void> {
  if (isDesktop) {
    const { openUrl } = await import('../shell/opener');
    await openUrl(url);
  } else {
    window.open(url, '_blank', 'noopener');
  }
}

// Scales the whole page by `factor`.
export async function applyZoom(factor: number): Promise<void> {
  if (isDesktop) {
    const { getCurrentWebview } = await import('../shell/webview');
    await getCurrentWebview().setZoom(factor);
  } else {
    document.documentElement.style.setProperty('zoom', String(factor));
  }
}

// The program's version as the shell reports it.
export async function shellVersion(): Promise<string> {
  const { getVersion } = await import('../shell/app');
  return getVersion();
}

// Follows the window's focus: `handler` gets the current state, then every
// change. Resolves to the function that stops following.
export async function followFocus(handler: (focused: boolean) => void): Promise<() => void> {
  const { getCurrentWindow } = await import('../shell/window');
  const current = getCurrentWindow();
  const stop = await current.onFocusChanged(handler);
  handler(await current.isFocused());
  return stop;
}

// Starts a window drag (desktop) from a press on the top bar.
export async function dragWindow(): Promise<void> {
  const { getCurrentWindow } = await import('../shell/window');
  await getCurrentWindow().startDragging();
}

export async function toggleMaximize(): Promise<void> {
  const { getCurrentWindow } = await import('../shell/window');
  await getCurrentWindow().toggleMaximize();
}
