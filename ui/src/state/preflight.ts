// The wizard's own checks of an environment report before an installation,
// the pure parts of the preflight dialog (which rows it shows, which
// dependencies it can repair, what its buttons say) and the reducer of what
// happens between "start" and the run: dialog, repair, re-check, port decision.

import { MODULE_NAMES, type ModuleId } from './catalogue';
import type { Dependency, EnvironmentReport, ToolProbeResult } from '../bridge';
import { PREFLIGHT } from '../text';

export interface PreflightBlocker {
  moduleId: ModuleId;
  moduleName: string;
  subject: string;
  detail: string;
  reasonCode: string;
}

export type { Dependency };

export const DEPENDENCY_NAMES: Record<Dependency, string> = { node: 'Node.js', git: 'Git' };

/** Official download pages, for a repair that the installer could not finish. */
export const DOWNLOAD_PAGES: Record<Dependency, string> = {
  node: 'https://nodejs.org/en/download',
  git: 'https://git-scm.com/download/win',
};

export const MIN_WINDOWS_BUILD = 17763;

const isDigit = (c: string | undefined) => c !== undefined && c >= '0' && c <= '9';

/**
 * The first "major.minor" in a version text that starts the text or follows a
 * non-digit, or null when there is none.
 */
export function leadingVersion(text: string): [number, number] | null {
  for (let i = 0; i < text.length; i++) {
    if (!isDigit(text[i]) || isDigit(text[i - 1])) continue;
    let j = i;
    while (isDigit(text[j])) j++;
    if (text[j] !== '.' || !isDigit(text[j + 1])) continue;
    let k = j + 1;
    while (isDigit(text[k])) k++;
    return [Number(text.slice(i, j)), Number(text.slice(j + 1, k))];
  }
  return null;
}

export function versionAtLeast(text: string, major: number, minor: number): boolean {
  const found = leadingVersion(text);
  if (!found) return false;
  return found[0] > major || (found[0] === major && found[1] >= minor);
}

const list = <T>(value: T[] | undefined): T[] => (Array.isArray(value) ? value : []);

interface ToolRule {
  id: 'node' | 'npm' | 'git';
  subject: string;
  modules: ModuleId[];
  minimum?: { major: number; minor: number; text: string; reasonCode: string };
}

const TOOL_RULES: ToolRule[] = [
  { id: 'node', subject: 'Node.js', modules: ['kestrune', 'codex'], minimum: { major: 22, minor: 19, text: 'v22.19.0', reasonCode: 'NODE_VERSION_TOO_OLD' } },
  { id: 'npm', subject: 'npm', modules: ['kestrune', 'codex'] },
  { id: 'git', subject: 'Git', modules: ['hermes'], minimum: { major: 2, minor: 30, text: '2.30.0', reasonCode: 'GIT_VERSION_TOO_OLD' } },
];

function toolProblem(tool: ToolProbeResult, rule: ToolRule): { detail: string; reasonCode: string } | null {
  if (tool.status !== 'available') {
    return {
      detail: (tool.message || PREFLIGHT.toolUnavailable) + PREFLIGHT.toolUnavailableSuffix,
      reasonCode: tool.reasonCode || 'TOOL_UNAVAILABLE',
    };
  }
  const { minimum } = rule;
  if (minimum && tool.version && !versionAtLeast(tool.version, minimum.major, minimum.minor)) {
    return { detail: PREFLIGHT.tooOld(tool.version, minimum.text), reasonCode: minimum.reasonCode };
  }
  return null;
}

export function preflightBlockers(report: EnvironmentReport, selected: readonly ModuleId[]): PreflightBlocker[] {
  const blockers: PreflightBlocker[] = [];
  const block = (moduleId: ModuleId, subject: string, detail: string, reasonCode: string) =>
    blockers.push({ moduleId, moduleName: MODULE_NAMES[moduleId], subject, detail, reasonCode });

  const system = report.system ?? { os: '', arch: '' };
  if (system.os === 'windows' && typeof system.build === 'number' && system.build < MIN_WINDOWS_BUILD) {
    const detail = PREFLIGHT.windowsDetail(system.version ?? `Build ${system.build}`, MIN_WINDOWS_BUILD);
    for (const id of selected) block(id, PREFLIGHT.windowsSubject, detail, 'OS_VERSION_UNSUPPORTED');
  }

  const tools = list(report.tools);
  for (const rule of TOOL_RULES) {
    const tool = tools.find((t) => t.id === rule.id);
    const problem = tool && toolProblem(tool, rule);
    if (!problem) continue;
    for (const id of rule.modules) if (selected.includes(id)) block(id, rule.subject, problem.detail, problem.reasonCode);
  }

  for (const port of list(report.ports)) {
    if (port.status === 'available') continue;
    // The gateway moves to a free port by itself; the port decision asks about it.
    if (port.id === 'kestrune' && port.reasonCode === 'PORT_IN_USE') continue;
    const id = port.id as ModuleId;
    if (!selected.includes(id)) continue;
    block(id, MODULE_NAMES[id] + PREFLIGHT.portSuffix, port.message || PREFLIGHT.portUnavailable, port.reasonCode || 'PORT_UNAVAILABLE');
  }

  for (const dir of list(report.directories)) {
    if (dir.status === 'available' || dir.writabilityEstimate !== 'likely-not-writable') continue;
    for (const id of selected) block(id, PREFLIGHT.directorySubject, PREFLIGHT.directoryDetail, dir.reasonCode || 'DIRECTORY_NOT_WRITABLE');
  }
  return blockers;
}

/** The gateway's default port is taken: the user decides before the run starts. */
export function kestrunePortInUse(report: EnvironmentReport): boolean {
  return list(report.ports).some((p) => p.id === 'kestrune' && p.reasonCode === 'PORT_IN_USE');
}

export function neededDependencies(blockers: readonly PreflightBlocker[]): Dependency[] {
  const needed: Dependency[] = [];
  if (blockers.some((b) => b.subject === 'Node.js' || b.subject === 'npm')) needed.push('node');
  if (blockers.some((b) => b.subject === 'Git')) needed.push('git');
  return needed;
}

/** Blocked modules, once each, in the order of the blockers. */
export function blockedModules(blockers: readonly PreflightBlocker[]): ModuleId[] {
  return [...new Set(blockers.map((b) => b.moduleId))];
}

export interface BlockerRow {
  subject: string;
  detail: string;
  modules: string[];
}

export function groupBlockers(blockers: readonly PreflightBlocker[]): BlockerRow[] {
  const rows: BlockerRow[] = [];
  let rest = blockers;
  const nodeMissing = blockers.filter((b) => b.subject === 'Node.js' && b.reasonCode === 'TOOL_NOT_FOUND');
  const npmMissing = blockers.filter((b) => b.subject === 'npm' && b.reasonCode === 'TOOL_NOT_FOUND');
  if (
    nodeMissing.length > 0 &&
    nodeMissing.length === npmMissing.length &&
    nodeMissing.every((b) => npmMissing.some((n) => n.moduleId === b.moduleId))
  ) {
    rows.push({ subject: PREFLIGHT.nodeAndNpm, detail: PREFLIGHT.nodeAndNpmDetail, modules: unique(nodeMissing.map((b) => b.moduleName)) });
    rest = blockers.filter((b) => b.subject !== 'Node.js' && b.subject !== 'npm');
  }
  for (const b of rest) {
    const row = rows.find((r) => r.subject === b.subject && r.detail === b.detail);
    if (!row) rows.push({ subject: b.subject, detail: b.detail, modules: [b.moduleName] });
    else if (!row.modules.includes(b.moduleName)) row.modules.push(b.moduleName);
  }
  return rows;
}

const unique = (names: string[]) => [...new Set(names)];

export type RepairState = 'idle' | 'installing' | 'rechecking' | 'error';

/** The dependency the dialog's repair and download buttons are about. */
export function currentDependency(repairDependency: Dependency | null, needed: readonly Dependency[]): Dependency | null {
  if (repairDependency && needed.includes(repairDependency)) return repairDependency;
  return needed[0] ?? null;
}

export function repairButtonLabel(
  state: RepairState,
  current: Dependency,
  needed: readonly Dependency[],
  blockers: readonly PreflightBlocker[],
): string {
  const name = DEPENDENCY_NAMES[current];
  if (state === 'installing') return PREFLIGHT.installing + name;
  if (state === 'rechecking') return PREFLIGHT.rechecking;
  if (needed.length === 2) return PREFLIGHT.repairBoth;
  const has = (code: string) => blockers.some((b) => b.reasonCode === code);
  if (current === 'node' && has('NODE_VERSION_TOO_OLD')) return PREFLIGHT.upgrade + name;
  if (current === 'git' && has('GIT_VERSION_TOO_OLD')) return PREFLIGHT.upgrade + name;
  return PREFLIGHT.install + name;
}

/** Which dependency a failed repair is about, and the message the dialog shows for it. */
export function repairFailure(text: string | null, dependencies: readonly Dependency[]): { dependency: Dependency; message: string } {
  const message = text ?? PREFLIGHT.repairFailedFallback;
  const dependency = dependencies.find((d) => message.includes(DEPENDENCY_NAMES[d])) ?? dependencies[0];
  if (message.includes('超时') || message.includes('等待时间过长')) {
    return { dependency, message: DEPENDENCY_NAMES[dependency] + PREFLIGHT.repairTimedOut };
  }
  return { dependency, message };
}

export function skipButtonLabel(blockers: readonly PreflightBlocker[]): string {
  const blocked = blockedModules(blockers);
  if (blocked.length !== 1) return PREFLIGHT.skipMany;
  return PREFLIGHT.skipOne(blockers[0].moduleName);
}


/** Everything between "start" and the run; changed only by `preflightReducer`. */
export interface PreflightState {
  /** The blockers the dialog shows; none while it is closed. */
  shown: PreflightBlocker[];
  repairState: RepairState;
  repairDependency: Dependency | null;
  repairError: string | null;
  portDecision: boolean;
  /** The blockers an automatic repair set aside: the dialog shows them if the repair fails. */
  saved: PreflightBlocker[];
  /** The re-check reads only a report of this attempt or a later one. */
  recheckAttempt: number;
  /**
   * Moves on when a run starts: a repair begun before it answers too late to
   * reopen the dialog or resume into a second run, and is ignored.
   */
  generation: number;
}

export const initialPreflightState: PreflightState = {
  shown: [],
  repairState: 'idle',
  repairDependency: null,
  repairError: null,
  portDecision: false,
  saved: [],
  recheckAttempt: 0,
  generation: 0,
};

export type PreflightAction =
  /** The report blocks the selection: a repairable lot is set aside for an automatic repair, any other is shown. */
  | { type: 'blocked'; blockers: PreflightBlocker[] }
  /** `reportReady`: the newest detection has a report, so a repair may start while re-checking. */
  | { type: 'repair-started'; dependencies: Dependency[]; reportReady: boolean }
  | { type: 'repair-failed'; generation: number; dependency: Dependency; message: string; automatic: boolean }
  /** The repair finished; the re-check waits for detection attempt `recheckAttempt`. */
  | { type: 'repair-finished'; generation: number; recheckAttempt: number }
  /** The re-check's report, with the blockers it still finds. */
  | { type: 'rechecked'; blockers: PreflightBlocker[] }
  | { type: 'dialog-closed' }
  | { type: 'port-decision'; open: boolean }
  /** A run starts: no dialog, no repair left over. */
  | { type: 'run-started' };

export function preflightReducer(state: PreflightState, action: PreflightAction): PreflightState {
  switch (action.type) {
    case 'blocked':
      return neededDependencies(action.blockers).length > 0
        ? { ...state, saved: action.blockers, shown: [] }
        : { ...state, shown: action.blockers };
    case 'repair-started': {
      const { repairState } = state;
      if (action.dependencies.length === 0 || repairState === 'installing') return state;
      if (repairState === 'rechecking' && !action.reportReady) return state;
      return { ...state, repairState: 'installing', repairDependency: action.dependencies[0], repairError: null };
    }
    case 'repair-failed':
      if (action.generation !== state.generation) return state;
      return {
        ...state,
        repairState: 'error',
        repairDependency: action.dependency,
        repairError: action.message,
        shown: action.automatic ? state.saved : state.shown,
      };
    case 'repair-finished':
      if (action.generation !== state.generation) return state;
      return { ...state, repairState: 'rechecking', recheckAttempt: action.recheckAttempt };
    case 'rechecked':
      if (action.blockers.length > 0) {
        return { ...state, shown: action.blockers, repairState: 'error', repairError: PREFLIGHT.recheckBlocked };
      }
      return { ...state, shown: [], repairState: 'idle', repairDependency: null, repairError: null };
    case 'dialog-closed':
      return state.shown.length === 0 ? state : { ...state, shown: [] };
    case 'port-decision':
      return state.portDecision === action.open ? state : { ...state, portDecision: action.open };
    case 'run-started':
      return { ...state, generation: state.generation + 1, shown: [], repairState: 'idle', repairDependency: null, repairError: null };
  }
}

/** Whether the re-check after a repair can read its report now. */
export function recheckReady(state: PreflightState, reportReady: boolean, detectionAttempt: number): boolean {
  return state.repairState === 'rechecking' && reportReady && detectionAttempt >= state.recheckAttempt;
}
