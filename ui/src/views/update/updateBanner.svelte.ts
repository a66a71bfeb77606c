// The update banner's state: five seconds after the page starts on the
// desktop it asks the program for a newer version; the banner offers it and
// installs it on request. A failed check shows nothing; a failed install
// shows the banner's own failure text, never the command's.
// What a check answers when it found a newer version.
export interface Available {
  version: string;
  notes: string | null;
}

export type UpdateCommand = (name: 'update_check' | 'update_install') => Promise<unknown>;

export const CHECK_DELAY_MS = 5000;

export class UpdateBannerState {
  available = $state<Available | null>(null);
  installing = $state(false);
  failed = $state(false);

  #call: UpdateCommand;

  constructor(call: UpdateCommand) {
    this.#call = call;
  }

  // Schedules the one check of this page's life; gives the function that
  // cancels it (the banner was removed first).
  scheduleCheck(desktop: boolean, delay = CHECK_DELAY_MS): () => void {
    if (!desktop) return () => {};
    const timer = setTimeout(() => void this.check(), delay);
    return () => clearTimeout(timer);
  }

  async check(): Promise<void> {
    try {
      const answer = await this.#call('update_check');
      this.available = isAvailable(answer) ? answer : null;
    } catch {
      // Nothing is shown for a check that failed.
    }
  }

  later(): void {
    this.available = null;
  }

  async install(): Promise<void> {
    this.installing = true;
    this.failed = false;
    try {
      // On success the program restarts and this page ends.
      await this.#call('update_install');
    } catch {
      this.installing = false;
      this.failed = true;
    }
  }
}

function isAvailable(value: unknown): value is Available {
  if (value === null || typeof value !== 'object') return false;
  const record = value as Record<string, unknown>;
  return typeof record.version === 'string' && (record.notes === null || typeof record.notes === 'string');
}
