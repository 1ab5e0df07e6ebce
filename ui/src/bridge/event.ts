// The event chunk: registers a listener with the shell.
import type { KinstShell, Unlisten } from './shell';

export async function listen(shell: KinstShell, event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
  return shell.listen(event, handler);
}
