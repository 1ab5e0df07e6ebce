import { useEffect, useRef, useState } from 'preact/hooks';
import { installEnvironmentDependencies, openUrl } from '../bridge';
import type { ModuleId } from '../state/catalogue';
import { errorText } from '../state/errors';
import {
  blockedModules,
  currentDependency,
  DEPENDENCY_NAMES,
  DOWNLOAD_PAGES,
  kestrunePortInUse,
  neededDependencies,
  preflightBlockers,
  repairFailure,
  type Dependency,
  type PreflightBlocker,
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

// What happens between "start" and the installation run: the preflight rules
// on the report, the automatic or dialog repair of Node.js and Git, the
// re-check after it and the port decision.
export function usePreflight({ state, detection, setNotice, startRun }: PreflightInputs): Preflight {
  const [shown, setShown] = useState<PreflightBlocker[]>([]);
  const [repairState, setRepairStateValue] = useState<RepairState>('idle');
  const [repairDependency, setRepairDependency] = useState<Dependency | null>(null);
  const [repairError, setRepairError] = useState<string | null>(null);
  const [portDecision, setPortDecision] = useState(false);
  const saved = useRef<PreflightBlocker[]>([]);
  // Read by clicks that may come before the next render.
  const repairRef = useRef<RepairState>('idle');
  // The re-check reads only a report of this attempt or a later one.
  const recheckAttempt = useRef(0);
  // Moves on when a run starts: a repair begun before it answers too late to
  // reopen the dialog or resume into a second run, and is ignored.
  const generation = useRef(0);

  const setRepairState = (next: RepairState) => {
    repairRef.current = next;
    setRepairStateValue(next);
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
      const needed = neededDependencies(blockers);
      if (needed.length > 0) {
        saved.current = blockers;
        setShown([]);
        setNotice(PREFLIGHT.autoRepairNotice(needed.map((d) => DEPENDENCY_NAMES[d])));
        runRepair(needed, 'automatic');
      } else {
        setShown(blockers);
      }
      return;
    }
    if (state.selectedModules.includes('kestrune') && kestrunePortInUse(detected.report)) {
      setPortDecision(true);
      return;
    }
    startRun([]);
  };

  const runRepair = (dependencies: Dependency[], mode: RepairMode) => {
    const current = repairRef.current;
    if (dependencies.length === 0 || current === 'installing') return;
    if (current === 'rechecking' && detection.state.phase !== 'success') return;
    setRepairDependency(dependencies[0]);
    setRepairState('installing');
    setRepairError(null);
    const mine = generation.current;
    const stale = () => generation.current !== mine;
    const fail = (dependency: Dependency, message: string) => {
      setRepairState('error');
      setRepairDependency(dependency);
      setRepairError(message);
      if (mode === 'automatic') setShown(saved.current);
    };
    installEnvironmentDependencies(dependencies).then(
      (answer) => {
        if (stale()) return;
        const entries = Array.isArray(answer) ? answer : [];
        const unfinished = entries.find((e) => e && (e.action === 'manual' || e.action === 'system'));
        if (unfinished) {
          const dependency = isNamedDependency(unfinished.dependency) ? unfinished.dependency : dependencies[0];
          fail(dependency, typeof unfinished.message === 'string' ? unfinished.message : '');
          return;
        }
        setRepairState('rechecking');
        recheckAttempt.current = detection.retry();
      },
      (failure) => {
        if (stale()) return;
        const { dependency, message } = repairFailure(errorText(failure), dependencies);
        fail(dependency, message);
      },
    );
  };

  // Re-check: the first report after a finished repair decides whether the
  // installation resumes by itself.
  const detected = detection.state;
  const recheckReady = repairState === 'rechecking' && detected.phase === 'success' && detection.attempt >= recheckAttempt.current;
  useEffect(() => {
    if (!recheckReady || detected.phase !== 'success') return;
    const blockers = preflightBlockers(detected.report, state.selectedModules);
    if (blockers.length > 0) {
      setShown(blockers);
      setRepairState('error');
      setRepairError(PREFLIGHT.recheckBlocked);
      return;
    }
    setShown([]);
    setRepairState('idle');
    setRepairDependency(null);
    setRepairError(null);
    setNotice(null);
    start();
  }, [recheckReady]);

  const needed = neededDependencies(shown);
  const current = currentDependency(repairDependency, needed);

  const reset = () => {
    generation.current += 1;
    setShown([]);
    setRepairState('idle');
    setRepairDependency(null);
    setRepairError(null);
  };

  return {
    shown,
    repairState,
    repairDependency,
    repairError,
    portDecision,
    start,
    back: () => setShown([]),
    redetect: () => {
      setShown([]);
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
      setShown([]);
      startRun(skipped);
    },
    cancelPortDecision: () => {
      setPortDecision(false);
      setNotice(PORT_DECISION.cancelledNotice);
    },
    closePortDecision: () => setPortDecision(false),
    proceedPortDecision: () => {
      setPortDecision(false);
      startRun([]);
    },
    reset,
  };
}
