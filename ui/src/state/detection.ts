// The detector request the wizard sends for a selection of modules, and which
// stored outcome counts as the detection state.

import type { DetectorRequest, EnvironmentReport, PortTargetId } from '../bridge';
import type { ModuleId } from './catalogue';

/** The loopback ports the gateway and Hermes take by default. */
export const DEFAULT_PORTS: Record<PortTargetId, number> = { kestrune: 18789, hermes: 18790 };

export function buildDetectorRequest(selectedModules: readonly ModuleId[]): DetectorRequest {
  // Fixed order, whatever the order of the selection.
  const ports = (['kestrune', 'hermes'] as const).filter((id) => selectedModules.includes(id));
  return {
    schemaVersion: 1,
    toolIds: ['node', 'npm', 'git'],
    portTargets: ports.map((id) => ({ id, port: DEFAULT_PORTS[id] })),
    networkTargets: [],
    directoryTargetIds: ['user-config-root', 'executable-parent'],
  };
}

export type DetectionState =
  | { phase: 'idle' }
  | { phase: 'loading' }
  | { phase: 'success'; report: EnvironmentReport }
  | { phase: 'error'; message: string };

/** The finished outcome of one call, with the attempt and the request it belongs to. */
export type DetectionOutcome = { attempt: number; requestKey: string } & (
  | { phase: 'success'; report: EnvironmentReport }
  | { phase: 'error'; message: string }
);

/** A stored outcome counts only while its attempt and its request are the current ones. */
export function detectionState(
  active: boolean,
  outcome: DetectionOutcome | null,
  attempt: number,
  requestKey: string,
): DetectionState {
  if (!active) return { phase: 'idle' };
  if (!outcome || outcome.attempt !== attempt || outcome.requestKey !== requestKey) return { phase: 'loading' };
  return outcome.phase === 'success' ? { phase: 'success', report: outcome.report } : { phase: 'error', message: outcome.message };
}
