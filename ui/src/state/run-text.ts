// What a module run reads as on screen: its progress lines and message, the
// result line, the figures of the version decision, the desktop part's text
// and the result page's heading. The run's state changes are in run.ts.

import type { CodexDesktopResult } from '../bridge';
import type { ModuleId } from './catalogue';
import { desktopStatus, isText, type ModuleRun, type ProgressEvent, type ResultCounts } from './run';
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

export function desktopText(desktop: CodexDesktopResult): string {
  const code = desktop.errorCode;
  if (isText(code) && Object.hasOwn(DESKTOP_CODE_TEXT, code)) return DESKTOP_CODE_TEXT[code];
  if (isText(desktop.message) && hasHan(desktop.message)) return desktop.message;
  return Object.hasOwn(DESKTOP_STATUS_TEXT, desktop.status) ? DESKTOP_STATUS_TEXT[desktop.status] : '';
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
