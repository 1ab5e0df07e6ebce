import type { KinstShell } from './shell';

export async function listen(shell: KinstShell, event: string, handler: (payload: unknown) => void): Promise<() => void> {
  return shell.listen(event, handler);
}
