import type { KinstShell } from './shell';

export function invoke(shell: KinstShell, name: string, args: object): Promise<unknown> {
  return shell.invoke(name, args);
}
