// What the wizard needs of the desktop shell. Each part is its own chunk,
// fetched on first use, so the start-up script stays small. Every operation
// answers with a promise; a missing shell shows up as a rejection.

import { shell } from './shell';

export type Unlisten = () => void;

export function invoke(name: string, args: object = {}): Promise<unknown> {
  return import('./core').then((m) => m.invoke(shell(), name, args));
}

export function listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
  return import('./event').then((m) => m.listen(shell(), event, handler));
}

export function destroyWindow(): Promise<void> {
  return import('./window').then((m) => m.destroyWindow(shell()));
}

export function onCloseRequested(handler: () => void): Promise<Unlisten> {
  return import('./window').then((m) => m.onCloseRequested(shell(), handler));
}

export function openUrl(url: string): Promise<void> {
  return import('./opener').then((m) => m.openUrl(shell(), url));
}
