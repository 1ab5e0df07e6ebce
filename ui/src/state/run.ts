// The installation run's records and rules: module runs and their statuses,
// what an answer or a failure does to a run, percentages and the counts of
// the result. What a run reads as on screen is in run-text.ts. No component
// state lives here.

import type { CodexDesktopResult, CodexInstallResult, HermesInstallResult, InstallProgress, KestruneInstallResult } from '../bridge';
import { MODULE_NAMES, type ModuleId } from './catalogue';
import { errorCode, errorText } from './errors';
import { RUN } from '../text';

export type ModuleStatus =
  | 'idle'
  | 'queued'
  | 'running'
  | 'success'
  | 'failed'
  | 'needs-confirmation'
  | 'preserved'
  | 'port-conflict'
  | 'skipped'
  | 'incompatible'
  | 'auth-required'
  | 'auth-rejected'
  | 'unverified';

const SETTLED: ReadonlySet<ModuleStatus> = new Set([
  'success',
  'preserved',
  'skipped',
  'incompatible',
  'auth-required',
  'auth-rejected',
  'unverified',
]);

const COMPATIBILITY_STATUSES: ReadonlySet<string> = new Set(['incompatible', 'auth-required', 'auth-rejected', 'unverified']);

/** A progress event as the installer sent it: a status this page does not know reads as running. */
export type ProgressEvent = Omit<InstallProgress, 'status'> & { status: string };

/**
 * Any of the three install results, read by field. The answer is JSON from
 * another process: every field may be missing, and is checked where read.
 */
export type InstallResult = Partial<KestruneInstallResult & HermesInstallResult & CodexInstallResult>;

export interface ModuleRun {
  moduleId: ModuleId;
  name: string;
  status: ModuleStatus;
  progress: ProgressEvent[];
  error: string | null;
  errorCode: string | null;
  currentVersion: string | null;
  targetVersion: string | null;
  result: InstallResult | null;
}

export const EXPECTED_STAGES: Record<ModuleId, number> = { kestrune: 8, hermes: 15, codex: 5 };

export function newRun(moduleId: ModuleId, skipped: boolean): ModuleRun {
  return {
    moduleId,
    name: MODULE_NAMES[moduleId],
    status: skipped ? 'skipped' : 'idle',
    progress: [],
    error: skipped ? RUN.skipped : null,
    errorCode: null,
    currentVersion: null,
    targetVersion: null,
    result: null,
  };
}

/** A run about to wait or start: nothing of an earlier attempt is kept. */
export function freshAttempt(run: ModuleRun, status: 'queued' | 'running'): ModuleRun {
  return { ...run, status, error: null, errorCode: null, result: null, progress: [] };
}

export const isText = (value: unknown): value is string => typeof value === 'string';

/**
 * The event a module accepts, or null. Kestrune has its own event name and
 * takes every payload; Hermes and Codex share one and are told apart by id.
 */
export function acceptEvent(moduleId: ModuleId, payload: unknown): ProgressEvent | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const p = payload as Record<string, unknown>;
  if (moduleId === 'kestrune') {
    return { taskId: isText(p.taskId) ? p.taskId : '', status: isText(p.status) ? p.status : '', message: isText(p.message) ? p.message : '' };
  }
  if (![p.moduleId, p.taskId, p.status, p.message].every(isText) || p.moduleId !== moduleId) return null;
  return { taskId: p.taskId as string, status: p.status as string, message: p.message as string };
}

export function desktopOf(run: ModuleRun): CodexDesktopResult | null {
  if (run.moduleId !== 'codex' || !run.result) return null;
  const desktop = run.result.desktop;
  return typeof desktop === 'object' && desktop !== null ? (desktop as CodexDesktopResult) : null;
}

export const desktopStatus = (run: ModuleRun): string | null => desktopOf(run)?.status ?? null;

export function isSettled(run: ModuleRun): boolean {
  return SETTLED.has(run.status) && desktopStatus(run) !== 'failed';
}

export function isDone(run: ModuleRun): boolean {
  const desktop = desktopStatus(run);
  return isSettled(run) && desktop !== 'failed' && desktop !== 'needs-user-action';
}

/** The run after its command answered, and whether the operation ended well. */
export function applyAnswer(run: ModuleRun, answer: unknown): { run: ModuleRun; endedWell: boolean } {
  const result = typeof answer === 'object' && answer !== null ? (answer as InstallResult) : {};
  let status: ModuleStatus = 'success';
  if (run.moduleId === 'codex' && isText(result.compatibility) && COMPATIBILITY_STATUSES.has(result.compatibility)) {
    status = result.compatibility as ModuleStatus;
  }
  const next: ModuleRun = { ...run, status, result, error: null, errorCode: null };
  return { run: next, endedWell: desktopStatus(next) !== 'failed' };
}

const versionField = (failure: unknown, key: string): string | null => {
  if (typeof failure !== 'object' || failure === null) return null;
  const value = (failure as Record<string, unknown>)[key];
  return value === undefined || value === null ? null : String(value);
};

/** The run after its command failed, and whether the operation still ended well. */
export function applyFailure(run: ModuleRun, failure: unknown): { run: ModuleRun; endedWell: boolean } {
  const code = errorCode(failure);
  const status: ModuleStatus =
    code === 'VERSION_CONFLICT'
      ? 'needs-confirmation'
      : code === 'VERSION_CHECK_UNAVAILABLE'
        ? 'preserved'
        : code === 'PORT_OCCUPIED'
          ? 'port-conflict'
          : 'failed';
  const error = errorText(failure) ?? (code ? RUN.failedWithCode(code) : RUN.failedNoCode);
  return {
    run: {
      ...run,
      status,
      error,
      errorCode: code,
      currentVersion: versionField(failure, 'currentVersion'),
      targetVersion: versionField(failure, 'targetVersion'),
      result: null,
    },
    endedWell: status === 'preserved',
  };
}

export function keepRun(run: ModuleRun): ModuleRun {
  return { ...run, status: 'preserved', error: RUN.kept(run.name), result: null };
}

/** Halves go up; the figures are never negative. */
const roundHalfUp = (value: number): number => Math.floor(value + 0.5);

export function modulePercent(run: ModuleRun): number {
  if (isDone(run)) return 100;
  const finished = new Set(run.progress.filter((e) => e.status === 'success').map((e) => e.taskId));
  return Math.min(99, roundHalfUp((finished.size * 100) / EXPECTED_STAGES[run.moduleId]));
}

export function pagePercent(runs: readonly ModuleRun[]): number {
  if (runs.length === 0) return 0;
  if (runs.every(isDone)) return 100;
  return roundHalfUp(runs.reduce((sum, run) => sum + modulePercent(run), 0) / runs.length);
}

/** The desktop part after a failed retry: its fields stay, the failure is put in. */
export function failedDesktop(desktop: CodexDesktopResult, failure: unknown, fallback: string): CodexDesktopResult {
  return { ...desktop, status: 'failed', errorCode: errorCode(failure) ?? desktop.errorCode ?? null, message: errorText(failure) ?? fallback };
}

export type InstallSummary = 'failed' | 'manual' | 'confirm' | 'done' | 'running';

export function installSummary(runs: readonly ModuleRun[]): InstallSummary {
  if (runs.some((r) => r.status === 'failed' || desktopStatus(r) === 'failed')) return 'failed';
  if (runs.some((r) => desktopStatus(r) === 'needs-user-action')) return 'manual';
  if (runs.some((r) => r.status === 'needs-confirmation' || r.status === 'port-conflict')) return 'confirm';
  if (runs.length > 0 && runs.every(isDone)) return 'done';
  return 'running';
}

export type CardLook = 'failed' | 'warning' | 'skipped' | 'complete' | 'plain';

export function cardLook(run: ModuleRun): CardLook {
  const desktop = desktopStatus(run);
  if (run.status === 'failed' || desktop === 'failed') return 'failed';
  if (run.status === 'needs-confirmation' || run.status === 'port-conflict' || desktop === 'needs-user-action') return 'warning';
  if (run.status === 'skipped') return 'skipped';
  if (run.status === 'idle' || run.status === 'queued' || run.status === 'running') return 'plain';
  return 'complete';
}

export interface ResultCounts {
  completed: number;
  manual: number;
  skipped: number;
  failed: number;
}

export function resultCounts(runs: readonly ModuleRun[], skipped: readonly ModuleId[]): ResultCounts {
  return {
    manual: runs.filter((r) => desktopStatus(r) === 'needs-user-action').length,
    failed: runs.filter((r) => r.status === 'failed' || desktopStatus(r) === 'failed').length,
    skipped: skipped.length,
    completed: runs.filter((r) => r.status !== 'failed' && r.status !== 'skipped').length,
  };
}
