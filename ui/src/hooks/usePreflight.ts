import { useEffect, useRef, useState } from 'preact/hooks';
import { installEnvironmentDependencies, openUrl } from '../bridge';
import type { ModuleId } from '../state/catalogue';
import { errorText } from '../state/errors';
import {
  blockedModules,
  currentDependency,
  DEPENDENCY_NAMES,
  DOWNLOAD_PAGES,
  initialPreflightState,
  kestrunePortInUse,
  neededDependencies,
  preflightBlockers,
  preflightReducer,
  recheckReady,
  repairFailure,
  type Dependency,
  type PreflightAction,
  type PreflightBlocker,
  type PreflightState,
  type RepairState,
} from '../state/preflight';
import { runStartable } from '../state/start';
import type { WizardState } from '../state/wizard';
import { DETECTION, PREFLIGHT, PORT_DECISION } from '../text';
import type { Detection } from './useDetection';

type RepairMode = 'automatic' | 'dialog';

export interface Preflight {
  shown: PreflightBlocker[];
  repairState: RepairState;
  repairDependency: Dependency | null;
  repairError: string | null;
  portDecision: boolean;
  /** The start button's operation. */
  start: () => void;
  back: () => void;
  redetect: () => void;
  repair: () => void;
  openDownload: () => void;
  skip: () => void;
  cancelPortDecision: () => void;
  closePortDecision: () => void;
  proceedPortDecision: () => void;
  /** Called when a run starts: no dialog, no repair left over. */
  reset: () => void;
}

interface PreflightInputs {
  state: WizardState;
  detection: Detection;
  setNotice: (notice: string | null) => void;
  /** Hands over to the installation run, with the modules to leave out. */
  startRun: (skipped: ModuleId[]) => void;
}

const isNamedDependency = (value: unknown): value is Dependency => value === 'node' || value === 'git';

// What happens between "start" and the installation run, as effects around
// the preflight reducer: the commands of the repair, the re-detection after
// it, the notices and the hand-over to the run.
export function usePreflight({ state, detection, setNotice, startRun }: PreflightInputs): Preflight {
  const [preflight, setPreflight] = useState<PreflightState>(initialPreflightState);
  // The newest state, for clicks and answers that come before the next render.
  const latest = useRef(preflight);
  /** Applies `action`; answers whether it changed anything. */
  const send = (action: PreflightAction): boolean => {
    const before = latest.current;
    latest.current = preflightReducer(before, action);
    if (latest.current === before) return false;
    setPreflight(latest.current);
    return true;
  };

  const start = () => {
    if (!runStartable(state)) return;
    const detected = detection.state;
    if (detected.phase !== 'success') {
      setNotice(detected.phase === 'error' ? DETECTION.failedNotice : DETECTION.loading);
      return;
    }
    const blockers = preflightBlockers(detected.report, state.selectedModules);
    if (blockers.length > 0) {
      send({ type: 'blocked', blockers });
      const needed = neededDependencies(blockers);
      if (needed.length > 0) {
        setNotice(PREFLIGHT.autoRepairNotice(needed.map((d) => DEPENDENCY_NAMES[d])));
        runRepair(needed, 'automatic');
      }
      return;
    }
    if (state.selectedModules.includes('kestrune') && kestrunePortInUse(detected.report)) {
      send({ type: 'port-decision', open: true });
      return;
    }
    startRun([]);
  };

  const runRepair = (dependencies: Dependency[], mode: RepairMode) => {
    if (!send({ type: 'repair-started', dependencies, reportReady: detection.state.phase === 'success' })) return;
    const generation = latest.current.generation;
    const fail = (dependency: Dependency, message: string) =>
      send({ type: 'repair-failed', generation, dependency, message, automatic: mode === 'automatic' });
    installEnvironmentDependencies(dependencies).then(
      (answer) => {
        const entries = Array.isArray(answer) ? answer : [];
        const unfinished = entries.find((e) => e && (e.action === 'manual' || e.action === 'system'));
        if (unfinished) {
          const dependency = isNamedDependency(unfinished.dependency) ? unfinished.dependency : dependencies[0];
          fail(dependency, typeof unfinished.message === 'string' ? unfinished.message : '');
          return;
        }
        // A repair from before the run started re-detects nothing.
        if (latest.current.generation !== generation) return;
        send({ type: 'repair-finished', generation, recheckAttempt: detection.retry() });
      },
      (failure) => {
        const { dependency, message } = repairFailure(errorText(failure), dependencies);
        fail(dependency, message);
      },
    );
  };

  // Re-check: the first report after a finished repair decides whether the
  // installation resumes by itself.
  const detected = detection.state;
  const ready = recheckReady(preflight, detected.phase === 'success', detection.attempt);
  useEffect(() => {
    if (!ready || detected.phase !== 'success') return;
    const blockers = preflightBlockers(detected.report, state.selectedModules);
    send({ type: 'rechecked', blockers });
    if (blockers.length > 0) return;
    setNotice(null);
    start();
  }, [ready]);

  const { shown, repairState, repairDependency, repairError, portDecision } = preflight;
  const needed = neededDependencies(shown);
  const current = currentDependency(repairDependency, needed);
  const closeDialog = () => send({ type: 'dialog-closed' });
  const closePortDecision = () => send({ type: 'port-decision', open: false });

  return {
    shown,
    repairState,
    repairDependency,
    repairError,
    portDecision,
    start,
    back: closeDialog,
    redetect: () => {
      closeDialog();
      detection.retry();
    },
    repair: () => runRepair(needed, 'dialog'),
    openDownload: () => {
      if (!current) return;
      const url = DOWNLOAD_PAGES[current];
      openUrl(url).catch(() => setNotice(PREFLIGHT.downloadFailed(url)));
    },
    skip: () => {
      const skipped = blockedModules(shown);
      closeDialog();
      startRun(skipped);
    },
    cancelPortDecision: () => {
      closePortDecision();
      setNotice(PORT_DECISION.cancelledNotice);
    },
    closePortDecision,
    proceedPortDecision: () => {
      closePortDecision();
      startRun([]);
    },
    reset: () => send({ type: 'run-started' }),
  };
}
