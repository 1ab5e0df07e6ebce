// The installation run's records and rules: module runs and their statuses,
// what an answer or a failure does to a run, percentages, and the texts that
// are derived from a run. No component state lives here.

import { MODULE_NAMES, type ModuleId } from './catalogue';
import { errorCode, errorText } from './errors';
import {
  CODEX_STAGES,
  DECISION,
  DESKTOP_CODE_TEXT,
  DESKTOP_STATUS_TEXT,
  HERMES_OTHER_STAGE,
  HERMES_STAGES,
  INSTALL,
  RESULT,
  RUN,
} from '../text';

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

export interface ProgressEvent {
  taskId: string;
  status: string;
  message: string;
}

export interface CodexDesktop {
  status: string;
  errorCode?: string | null;
  message?: string | null;
  storeUri?: string | null;
  [key: string]: unknown;
}

/** Any of the three install results, read by field. */
export type InstallResult = Record<string, unknown>;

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

const isText = (value: unknown): value is string => typeof value === 'string';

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

export function eventName(moduleId: ModuleId): string {
  return moduleId === 'kestrune' ? 'kestrune-install-progress' : 'module-install-progress';
}

export function commandName(moduleId: ModuleId): string {
  return `install_${moduleId}`;
}

export function desktopOf(run: ModuleRun): CodexDesktop | null {
  if (run.moduleId !== 'codex' || !run.result) return null;
  const desktop = run.result.desktop;
  return typeof desktop === 'object' && desktop !== null ? (desktop as CodexDesktop) : null;
}

const desktopStatus = (run: ModuleRun): string | null => desktopOf(run)?.status ?? null;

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

const hasHan = (text: string): boolean => {
  for (const ch of text) {
    const cp = ch.codePointAt(0) ?? 0;
    if (cp >= 0x3400 && cp <= 0x9fff) return true;
  }
  return false;
};

/** What a failure message becomes for the user; null for no message. */
export function friendlyFailure(message: string | null | undefined): string | null {
  if (!message) return null;
  const lower = message.toLowerCase();
  if (lower.includes('-1073741510') || lower.includes('^c') || lower.includes('status_control_c_exit')) return RUN.interrupted;
  return hasHan(message) ? message : RUN.retryPlease;
}

// The task id comes from the installer's events: only the tables' own keys are
// labels, never a member that every object inherits ("constructor", "__proto__").
const ownLabel = (labels: Record<string, string>, key: string): string | null => (Object.hasOwn(labels, key) ? labels[key] : null);

function stageLabel(moduleId: ModuleId, taskId: string): string | null {
  const key = taskId.startsWith('stage-') ? taskId.slice('stage-'.length) : taskId;
  if (moduleId === 'hermes') return ownLabel(HERMES_STAGES, key) ?? HERMES_OTHER_STAGE;
  if (moduleId === 'codex') return ownLabel(CODEX_STAGES, key);
  return null;
}

export function progressLine(run: ModuleRun, event: ProgressEvent): string {
  const label = stageLabel(run.moduleId, event.taskId);
  if (label !== null) {
    switch (event.status) {
      case 'success':
        return INSTALL.stepDone(label);
      case 'warning':
        return run.moduleId === 'codex' && event.taskId === 'compatibility' ? INSTALL.compatibilityWarning : INSTALL.stepWarning(label);
      case 'failed':
        return friendlyFailure(event.message) ?? INSTALL.stepFailed(label);
      default:
        return INSTALL.stepRunning(label);
    }
  }
  if (hasHan(event.message)) return event.message;
  if (event.status === 'success') return INSTALL.moduleDone(run.name);
  if (event.status === 'failed') return INSTALL.moduleFailed(run.name);
  return INSTALL.moduleRunning(run.name);
}

export function messageLine(run: ModuleRun): string {
  switch (run.status) {
    case 'skipped':
      return friendlyFailure(run.error) ?? RUN.skipped;
    case 'needs-confirmation':
      return INSTALL.messageConfirm;
    case 'queued':
      return INSTALL.messageQueued;
    case 'port-conflict':
      return INSTALL.messagePort;
    case 'success':
      if (run.result) return INSTALL.messageDone[run.moduleId];
  }
  const friendly = friendlyFailure(run.error);
  if (friendly) return friendly;
  const last = run.progress[run.progress.length - 1];
  if (last) return progressLine(run, last);
  return run.status === 'running' ? INSTALL.messageRunning : INSTALL.messageIdle;
}

export function resultLine(run: ModuleRun): string | null {
  const result = run.result;
  if (!result) return null;
  const version = String(result.version ?? '');
  if (run.moduleId === 'kestrune' && result.address) {
    const port = result.port;
    if (port !== undefined && port !== null && Number(port) !== 18789) return INSTALL.otherPort(String(port));
    return INSTALL.gatewayReady(version);
  }
  return INSTALL.version(version);
}

/** Version-like texts in a message: digits followed by one to three groups of a point and digits. */
export function versionTexts(text: string): string[] {
  const found: string[] = [];
  const isDigit = (i: number) => i < text.length && text.charCodeAt(i) >= 48 && text.charCodeAt(i) <= 57;
  let i = 0;
  while (i < text.length) {
    if (!isDigit(i)) {
      i += 1;
      continue;
    }
    const start = i;
    while (isDigit(i)) i += 1;
    let end = i;
    let groups = 0;
    while (groups < 3 && text[end] === '.' && isDigit(end + 1)) {
      end += 1;
      while (isDigit(end)) end += 1;
      groups += 1;
    }
    if (groups > 0) {
      found.push(text.slice(start, end));
      i = end;
    }
  }
  return found;
}

/**
 * The figures of the decision dialog.  A failure that names the target but
 * no current version comes from an installation whose version could not be
 * read: no current version is shown then, rather than one guessed from the
 * message.
 */
export function decisionFigures(run: ModuleRun): { current: string | null; target: string; explanation: string } {
  const seen = versionTexts(run.error ?? '');
  const unreadable = run.currentVersion === null && run.targetVersion !== null;
  const current = unreadable ? null : (run.currentVersion ?? seen[0] ?? DECISION.unknownCurrent);
  const target = run.targetVersion ?? seen[1] ?? DECISION.unknownTarget;
  const lower = (run.error ?? '').toLowerCase();
  const explanation =
    current === target
      ? DECISION.same
      : lower.includes('higher') || lower.includes('更高')
        ? DECISION.higher
        : lower.includes('update') || lower.includes('更新')
          ? DECISION.update
          : DECISION.choose;
  return { current, target, explanation };
}

export function desktopText(desktop: CodexDesktop): string {
  const code = desktop.errorCode;
  if (isText(code) && Object.hasOwn(DESKTOP_CODE_TEXT, code)) return DESKTOP_CODE_TEXT[code];
  if (isText(desktop.message) && hasHan(desktop.message)) return desktop.message;
  return Object.hasOwn(DESKTOP_STATUS_TEXT, desktop.status) ? DESKTOP_STATUS_TEXT[desktop.status] : '';
}

/** The desktop part after a failed retry: its fields stay, the failure is put in. */
export function failedDesktop(desktop: CodexDesktop, failure: unknown, fallback: string): CodexDesktop {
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

export interface ResultHeading {
  title: string;
  /** Set when the title's accessible name differs from its text. */
  titleLabel: string | null;
  text: string;
}

export function resultHeading(runs: readonly ModuleRun[], counts: ResultCounts): ResultHeading {
  const onlyKestrune = runs.length === 1 && runs[0].moduleId === 'kestrune';
  const keptKestrune = onlyKestrune && runs[0].status === 'preserved';
  const followUp = counts.manual > 0 || counts.failed > 0;
  const followUpText = [
    ...(counts.manual > 0 ? [RESULT.followUpManual] : []),
    ...(counts.failed > 0 ? [RESULT.followUpFailed(counts.failed)] : []),
  ].join(' ');
  const installed = runs
    .map(desktopStatus)
    .find((status) => status === 'installed' || status === 'already-installed');
  return {
    title: keptKestrune ? RESULT.titleKept : onlyKestrune ? RESULT.titleOnlyKestrune : followUp ? RESULT.titleFollowUp : RESULT.titleDone,
    titleLabel: !keptKestrune && !onlyKestrune && followUp ? RESULT.titleFollowUpLabel : null,
    text: keptKestrune
      ? RESULT.textKept
      : followUp
        ? followUpText
        : installed === 'installed'
          ? RESULT.textBothInstalled
          : installed === 'already-installed'
            ? RESULT.textAlreadyInstalled
            : RESULT.textDone,
  };
}
