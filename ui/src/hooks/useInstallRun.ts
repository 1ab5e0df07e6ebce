import { useEffect, useRef, useState } from 'preact/hooks';
import { installCodexDesktop, installModule, onInstallProgress, type CodexDesktopResult, type Unlisten } from '../bridge';
import type { ModuleId } from '../state/catalogue';
import { InstallQueue } from '../state/queue';
import {
  acceptEvent,
  applyAnswer,
  applyFailure,
  desktopOf,
  failedDesktop,
  freshAttempt,
  isSettled,
  keepRun,
  newRun,
  type ModuleRun,
  type ProgressEvent,
} from '../state/run';
import { installRequest } from '../state/start';
import type { WizardAction, WizardState } from '../state/wizard';
import { DESKTOP, RUN } from '../text';

export interface InstallRun {
  runs: ModuleRun[];
  skipped: ModuleId[];
  desktopRetrying: boolean;
  /** Starts a run; the caller has made its own checks. */
  start: (skipped: ModuleId[]) => void;
  retry: (moduleId: ModuleId) => void;
  overwrite: (moduleId: ModuleId) => void;
  keep: (moduleId: ModuleId) => void;
  retryDesktop: () => void;
}

/**
 * Hands the progress events of `moduleId`'s installer to `onEvent` for the
 * length of `work`; the listening starts before the work does.
 */
async function whileListening<T>(moduleId: ModuleId, onEvent: (event: ProgressEvent) => void, work: () => Promise<T>): Promise<T> {
  let stop: Unlisten | null = null;
  let live = true;
  try {
    stop = await onInstallProgress(moduleId, (payload) => {
      if (!live) return;
      const event = acceptEvent(moduleId, payload);
      if (event) onEvent(event);
    });
    return await work();
  } finally {
    live = false;
    stop?.();
  }
}

// The module runs of the installation, their one-at-a-time queue, and the
// Codex desktop retry that belongs to the Codex run.
export function useInstallRun(state: WizardState, dispatch: (action: WizardAction) => void): InstallRun {
  const [runs, setRunsValue] = useState<ModuleRun[]>([]);
  const [skipped, setSkipped] = useState<ModuleId[]>([]);
  const [desktopRetrying, setDesktopRetrying] = useState(false);
  // Operations read the newest runs and wizard state, not those of their render.
  const runsRef = useRef<ModuleRun[]>([]);
  const stateRef = useRef(state);
  stateRef.current = state;
  const queue = useRef(new InstallQueue<ModuleId>()).current;
  const desktopBusy = useRef(false);

  const updateRun = (moduleId: ModuleId, change: (run: ModuleRun) => ModuleRun) => {
    runsRef.current = runsRef.current.map((run) => (run.moduleId === moduleId ? change(run) : run));
    setRunsValue(runsRef.current);
  };
  const findRun = (moduleId: ModuleId) => runsRef.current.find((run) => run.moduleId === moduleId);
  const appendEvent = (moduleId: ModuleId, event: ProgressEvent) =>
    updateRun(moduleId, (run) => ({ ...run, progress: [...run.progress, event] }));

  const operate = (moduleId: ModuleId, allowOverwrite: boolean): Promise<boolean> =>
    queue.enqueue(
      moduleId,
      () => updateRun(moduleId, (run) => freshAttempt(run, 'queued')),
      async () => {
        updateRun(moduleId, (run) => freshAttempt(run, 'running'));
        const request = installRequest(stateRef.current, moduleId, allowOverwrite);
        let outcome: { run: ModuleRun; endedWell: boolean };
        try {
          const answer = await whileListening(
            moduleId,
            (event) => appendEvent(moduleId, event),
            () => installModule(request),
          );
          outcome = applyAnswer(findRun(moduleId)!, answer);
        } catch (failure) {
          outcome = applyFailure(findRun(moduleId)!, failure);
        }
        updateRun(moduleId, () => outcome.run);
        return outcome.endedWell;
      },
    );

  const start = (skippedIds: ModuleId[]) => {
    const selected = stateRef.current.selectedModules;
    setSkipped(skippedIds);
    runsRef.current = selected.map((id) => newRun(id, skippedIds.includes(id)));
    setRunsValue(runsRef.current);
    dispatch({ type: 'real-install-started' });
    void (async () => {
      let allWell = true;
      for (const id of selected) {
        if (skippedIds.includes(id)) continue;
        if (!(await operate(id, false))) allWell = false;
      }
      dispatch(allWell ? { type: 'real-install-succeeded' } : { type: 'real-install-failed', message: RUN.partlyFailed });
    })();
  };

  const retryWith = (moduleId: ModuleId, allowOverwrite: boolean) => {
    if (findRun(moduleId)?.status === 'running') return;
    void operate(moduleId, allowOverwrite);
  };

  const retryDesktop = () => {
    const codex = findRun('codex');
    const desktop = codex ? desktopOf(codex) : null;
    if (desktopBusy.current || !desktop || (desktop.status !== 'failed' && desktop.status !== 'needs-user-action')) return;
    desktopBusy.current = true;
    setDesktopRetrying(true);
    const replaceDesktop = (change: (old: CodexDesktopResult) => CodexDesktopResult) =>
      updateRun('codex', (run) => {
        const old = desktopOf(run);
        return old && run.result ? { ...run, error: null, result: { ...run.result, desktop: change(old) } } : run;
      });
    whileListening(
      'codex',
      (event) => appendEvent('codex', event),
      () => installCodexDesktop(),
    )
      .then(
        (answer) =>
          replaceDesktop((old) =>
            typeof answer === 'object' && answer !== null ? answer : failedDesktop(old, null, DESKTOP.retryFailed),
          ),
        (failure) => replaceDesktop((old) => failedDesktop(old, failure, DESKTOP.retryFailed)),
      )
      .finally(() => {
        desktopBusy.current = false;
        setDesktopRetrying(false);
      });
  };

  // A run that ended with open modules completes by itself once every module
  // has been settled by retries and choices.
  useEffect(() => {
    if (state.realInstallStatus === 'failed' && runs.length > 0 && runs.every(isSettled)) {
      dispatch({ type: 'real-install-succeeded' });
    }
  }, [runs, state.realInstallStatus]);

  return {
    runs,
    skipped,
    desktopRetrying,
    start,
    retry: (moduleId) => retryWith(moduleId, false),
    overwrite: (moduleId) => retryWith(moduleId, true),
    keep: (moduleId) => updateRun(moduleId, keepRun),
    retryDesktop,
  };
}
