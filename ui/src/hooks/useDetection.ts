import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { detectEnvironment } from '../bridge';
import type { ModuleId } from '../state/catalogue';
import { buildDetectorRequest, detectionState, type DetectionOutcome, type DetectionState } from '../state/detection';
import { DETECTION } from '../text';

export interface Detection {
  state: DetectionState;
  /** Runs the detection again for the current request; answers the new attempt number. */
  retry: () => number;
  /** The attempt whose outcome `state` shows once it is no longer loading. */
  attempt: number;
}

// Keeps an environment report for the current selection while `active`. Every
// call started here belongs to an attempt and a request; a newer call, or the
// end of `active`, cancels it, and a cancelled call's outcome is dropped.
export function useDetection(active: boolean, selectedModules: readonly ModuleId[]): Detection {
  const requestKey = selectedModules.join(',');
  // Rebuilt only when the selection changes.
  const request = useMemo(() => buildDetectorRequest(selectedModules), [requestKey]);
  const [attempt, setAttempt] = useState(0);
  const [outcome, setOutcome] = useState<DetectionOutcome | null>(null);
  const lastAttempt = useRef(0);

  useEffect(() => {
    if (!active) return;
    let cancelled = false;
    detectEnvironment(request).then(
      (report) => {
        if (!cancelled) setOutcome({ attempt, requestKey, phase: 'success', report });
      },
      () => {
        // The native error text is not shown: the fixed message is.
        if (!cancelled) setOutcome({ attempt, requestKey, phase: 'error', message: DETECTION.failed });
      },
    );
    return () => {
      cancelled = true;
    };
  }, [active, request, attempt]);

  const retry = useCallback(() => {
    lastAttempt.current += 1;
    setAttempt(lastAttempt.current);
    return lastAttempt.current;
  }, []);

  return { state: detectionState(active, outcome, attempt, requestKey), retry, attempt };
}
