// The detector request the wizard sends for a selection of modules, the parts
// of the environment report it reads, and which stored outcome counts as the
// detection state.

import type { ModuleId } from './catalogue';

export type ToolId = 'node' | 'npm' | 'git' | 'codex';
export type PortTargetId = 'kestrune' | 'hermes';
export type DirectoryTargetId = 'user-config-root' | 'executable-parent';

export interface DetectorRequest {
  schemaVersion: 1;
  toolIds: ToolId[];
  portTargets: { id: PortTargetId; port: number }[];
  networkTargets: { id: string; host: string; port: number }[];
  directoryTargetIds: DirectoryTargetId[];
}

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

// The report as the native detector writes it. Optional keys are left out
// when absent, never null.
export interface ProbeResult {
  id: string;
  status: string;
  message: string;
  reasonCode?: string;
}

export interface ToolProbeResult extends ProbeResult {
  version?: string;
  pathHint?: string;
}

export interface PortProbeResult extends ProbeResult {
  port: number;
}

export interface DirectoryProbeResult extends ProbeResult {
  exists: boolean;
  readable: boolean;
  writabilityEstimate: string;
  pathHint?: string;
}

export interface EnvironmentReport {
  schemaVersion: number;
  system: { os: string; arch: string; version?: string; build?: number };
  tools: ToolProbeResult[];
  ports: PortProbeResult[];
  network: unknown[];
  directories: DirectoryProbeResult[];
  durationMs: number;
  bundledPayloadAvailable: boolean;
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
