// What the wizard needs of the desktop shell: one typed function per native
// command, a typed listener per progress event, the window and the opener.
// Each part is its own chunk, fetched on first use, so the start-up script
// stays small. Every operation answers with a promise; a missing shell shows
// up as a rejection.

import { shell, type Unlisten } from './shell';

export type { Unlisten } from './shell';
export * from './commands';
export * from './progress';
export type * from './records';

export function destroyWindow(): Promise<void> {
  return import('./window').then((m) => m.destroyWindow(shell()));
}

export function onCloseRequested(handler: () => void): Promise<Unlisten> {
  return import('./window').then((m) => m.onCloseRequested(shell(), handler));
}

export function openUrl(url: string): Promise<void> {
  return import('./opener').then((m) => m.openUrl(shell(), url));
}
