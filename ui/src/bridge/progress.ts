// The installers' progress events: their names in one place, and a typed
// listener for each. The listening goes through the event chunk, loaded on
// first use.

import type { InstallProgress, ModuleId, ModuleInstallProgress } from './records';
import { shell, type Unlisten } from './shell';

export const PROGRESS_EVENTS = {
  kestrune: 'kestrune-install-progress',
  module: 'module-install-progress',
} as const;

function listen<P>(event: string, handler: (payload: P) => void): Promise<Unlisten> {
  return import('./event').then((m) => m.listen(shell(), event, handler as (payload: unknown) => void));
}

/** The Kestrune installer's own event. */
export const onKestruneProgress = (handler: (payload: InstallProgress) => void) =>
  listen(PROGRESS_EVENTS.kestrune, handler);

/** The event the Hermes and Codex installers share; `moduleId` tells them apart. */
export const onModuleProgress = (handler: (payload: ModuleInstallProgress) => void) =>
  listen(PROGRESS_EVENTS.module, handler);

/** The event that carries the progress of one product's installer. */
export const onInstallProgress = (moduleId: ModuleId, handler: (payload: InstallProgress | ModuleInstallProgress) => void) =>
  moduleId === 'kestrune' ? onKestruneProgress(handler) : onModuleProgress(handler);
