// The shell's opener module: hands a web address to the default browser. The
// shell opens only the maker's sites; any other address is refused.
import { invoke } from './core';

export function openUrl(url: string): Promise<void> {
  return invoke<null>('plugin:opener|open_url', { url }).then(() => undefined);
}
