// The desktop shell's command bridge as the page sees it: `invoke` posts one
// call through the bridge object that the shell injects at document start,
// `listen` registers for an event the shell emits. Built-in calls of the
// shell start with "plugin:"; every other name is one of the program's
// commands. A refused or failed call rejects with the error text itself.

export type Args = Record<string, unknown>;

// The object the shell defines on `window` before the page's scripts run.
export interface ShellBridge {
  invoke(cmd: string, args?: Args): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  readonly label: string;
}

declare global {
  interface Window {
    __LUMERAND_SHELL__?: ShellBridge;
  }
}

export const NO_SHELL = 'The desktop shell is not present';

function bridge(): ShellBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__LUMERAND_SHELL__;
}

// Calls `cmd` with `args` (an empty object when omitted).
export function invoke<T = unknown>(cmd: string, args: Args = {}): Promise<T> {
  const shell = bridge();
  if (!shell) return Promise.reject(NO_SHELL);
  return shell.invoke(cmd, args) as Promise<T>;
}

// Registers `handler` for `event` once the shell has granted listening to it;
// the returned function removes it again.
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  await invoke('plugin:event|listen', { event });
  const shell = bridge();
  if (!shell) throw NO_SHELL;
  const remove = shell.listen(event, handler as (payload: unknown) => void);
  return () => {
    remove();
    // The page's handler is already gone; a shell that fails to forget the
    // event only sends an event nobody hears.
    invoke('plugin:event|unlisten', { event }).catch(() => {});
  };
}

// The label of the window the page runs in.
export function currentLabel(): string {
  return bridge()?.label ?? 'main';
}
