/*
 * The page's only road to the desktop shell.
 *
 * Before any of the page's scripts run, the native side injects one global
 * object, `window.__KINST__`:
 *
 *   invoke(name: string, args: object): Promise<unknown>
 *       Runs the named native command with its JSON argument object. Resolves
 *       with the command's JSON answer; rejects with the JSON value the native
 *       side rejected with: an error object ({code, message, ...}) from a
 *       command body, or a plain string written by the shell itself (unknown
 *       command, unreadable argument).
 *   listen(event: string, handler: (payload: unknown) => void): () => void
 *       Delivers every event of that name sent by native code, with its JSON
 *       payload; the returned function stops listening.
 *   destroyWindow(): Promise<void>
 *       Destroys the window, which ends the process.
 *   onCloseRequested(handler: () => void): () => void
 *       Reports that the user asked to close the window (title-bar button,
 *       system shortcut). While a handler is registered the shell does not
 *       close by itself: the page decides and calls destroyWindow(). The
 *       returned function unregisters the handler.
 *   openUrl(url: string): Promise<void>
 *       Hands a URL to the system's default handler; URLs outside the shell's
 *       allowed schemes are rejected.
 *
 * Nothing else in the page touches `window.__KINST__`: the rest of the page
 * goes through ./index.ts, which offers one typed function per command
 * (./commands.ts), a typed listener per event (./progress.ts), the window and
 * the opener. They find the shell object here and hand it to the four
 * chunks (command calls, events, the window, the opener); each chunk is
 * loaded the first time it is needed.
 */

export type Unlisten = () => void;

export interface KinstShell {
  invoke(name: string, args: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten;
  destroyWindow(): Promise<void>;
  onCloseRequested(handler: () => void): Unlisten;
  openUrl(url: string): Promise<void>;
}

declare global {
  interface Window {
    __KINST__?: KinstShell;
  }
}

// Outside the desktop shell (a plain browser) every call fails the way a
// shell-side failure does: with a plain text.
export const SHELL_MISSING = 'The desktop shell is not available';

export function shell(): KinstShell {
  const found = typeof window === 'undefined' ? undefined : window.__KINST__;
  if (!found) throw SHELL_MISSING;
  return found;
}
