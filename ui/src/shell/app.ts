// The shell's application module: the program's version and name.
import { invoke } from './core';

export function getVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}

export function getName(): Promise<string> {
  return invoke<string>('plugin:app|name');
}
