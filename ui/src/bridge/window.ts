// The window chunk: destroying the window and hearing close requests.
import type { KinstShell } from './shell';

export async function destroyWindow(shell: KinstShell): Promise<void> {
  await shell.destroyWindow();
}

export async function onCloseRequested(shell: KinstShell, handler: () => void): Promise<() => void> {
  return shell.onCloseRequested(handler);
}
