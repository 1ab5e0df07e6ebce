// The command chunk: hands one named call to the shell.
import type { KinstShell } from './shell';

export function invoke(shell: KinstShell, name: string, args: object): Promise<unknown> {
  return shell.invoke(name, args);
}
