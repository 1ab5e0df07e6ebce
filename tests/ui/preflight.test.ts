import { describe, expect, it } from 'vitest';
import type { ModuleId } from '../../ui/src/state/catalogue';
import type { EnvironmentReport, ToolProbeResult } from '../../ui/src/bridge';
import {
  currentDependency,
  groupBlockers,
  initialPreflightState,
  leadingVersion,
  neededDependencies,
  preflightBlockers,
  preflightReducer,
  recheckReady,
  repairButtonLabel,
  repairFailure,
  skipButtonLabel,
  versionAtLeast,
  type PreflightAction,
  type PreflightBlocker,
  type PreflightState,
} from '../../ui/src/state/preflight';
import { PREFLIGHT } from '../../ui/src/text';

const ok = (id: string, version: string): ToolProbeResult => ({ id, status: 'available', message: '工具可用', version });
const missing = (id: string): ToolProbeResult => ({ id, status: 'missing', message: '未在 PATH 中找到工具', reasonCode: 'TOOL_NOT_FOUND' });
const HEALTHY_TOOLS = [ok('node', 'v22.19.0'), ok('npm', '10.9.3'), ok('git', 'git version 2.45.1.windows.1')];

function report(parts: Partial<EnvironmentReport> = {}): EnvironmentReport {
  return {
    schemaVersion: 1,
    system: { os: 'windows', arch: 'x86_64', version: '10.0.26100', build: 26100 },
    tools: HEALTHY_TOOLS,
    ports: [],
    network: [],
    directories: [],
    durationMs: 12,
    bundledPayloadAvailable: false,
    ...parts,
  };
}

const ALL: ModuleId[] = ['kestrune', 'hermes', 'codex'];
const brief = (blockers: PreflightBlocker[]) => blockers.map((b) => `${b.moduleId}:${b.subject}:${b.reasonCode}`);

describe('version test', () => {
  it.each([
    ['v22.19.0', true],
    ['23.0.1', true],
    ['v22.18.1', false],
    ['22.9', false],
    ['v21.99.0', false],
    ['100.0', true],
    ['node v22.19', true],
    ['22', false],
    ['22.', false],
    ['', false],
    ['v.22.19', true],
    ['x1.y 22.19', true],
    ['１22.19', true], // a full-width digit is not a digit: the number starts after it
  ])('Node.js %j enough: %s', (text, enough) => {
    expect(versionAtLeast(text, 22, 19)).toBe(enough);
  });

  it.each([
    ['git version 2.45.1.windows.1', true],
    ['git version 2.30.0', true],
    ['git version 2.29.9', false],
    ['3.0', true],
    ['git version unknown', false],
  ])('Git %j enough: %s', (text, enough) => {
    expect(versionAtLeast(text, 2, 30)).toBe(enough);
  });

  it('takes the first place whose number starts the text or follows a non-digit', () => {
    expect(leadingVersion('build 1x 22.19')).toEqual([22, 19]);
    expect(leadingVersion('7.1.2')).toEqual([7, 1]);
    expect(leadingVersion('v022.019')).toEqual([22, 19]);
  });
});

describe('preflight rules', () => {
  it('blocks nothing on a healthy report, and does not read network results', () => {
    const withNetwork = report({ network: [{ id: 'x', status: 'timeout', reasonCode: 'NETWORK_TIMEOUT' }] });
    expect(preflightBlockers(withNetwork, ALL)).toEqual([]);
  });

  it.each<[string, Partial<EnvironmentReport>, ModuleId[], string[]]>([
    ['only hermes with Node.js missing', { tools: [missing('node'), missing('npm'), HEALTHY_TOOLS[2]] }, ['hermes'], []],
    [
      'Node.js too old, in fixed module order',
      { tools: [ok('node', 'v22.18.0'), HEALTHY_TOOLS[1], HEALTHY_TOOLS[2]] },
      ['codex', 'hermes', 'kestrune'],
      ['kestrune:Node.js:NODE_VERSION_TOO_OLD', 'codex:Node.js:NODE_VERSION_TOO_OLD'],
    ],
    [
      'npm unavailable for the selected of kestrune and codex',
      { tools: [HEALTHY_TOOLS[0], { id: 'npm', status: 'timeout', message: '工具版本检测超时', reasonCode: 'TOOL_TIMEOUT' }, HEALTHY_TOOLS[2]] },
      ['codex', 'hermes'],
      ['codex:npm:TOOL_TIMEOUT'],
    ],
    [
      'Git missing blocks hermes only',
      { tools: [HEALTHY_TOOLS[0], HEALTHY_TOOLS[1], missing('git')] },
      ALL,
      ['hermes:Git:TOOL_NOT_FOUND'],
    ],
    [
      'Git too old',
      { tools: [HEALTHY_TOOLS[0], HEALTHY_TOOLS[1], ok('git', 'git version 2.29.0')] },
      ALL,
      ['hermes:Git:GIT_VERSION_TOO_OLD'],
    ],
    [
      'an available tool without a version passes',
      { tools: [{ id: 'node', status: 'available', message: '工具可用' }, HEALTHY_TOOLS[1], HEALTHY_TOOLS[2]] },
      ALL,
      [],
    ],
    [
      'only the first result of a tool counts',
      { tools: [ok('node', 'v22.19.0'), missing('node'), HEALTHY_TOOLS[1], HEALTHY_TOOLS[2]] },
      ALL,
      [],
    ],
    [
      'the kestrune port in use blocks nothing, the hermes port in use blocks hermes',
      {
        ports: [
          { id: 'kestrune', port: 18789, status: 'blocked', message: '端口已被占用', reasonCode: 'PORT_IN_USE' },
          { id: 'hermes', port: 18790, status: 'blocked', message: '端口已被占用', reasonCode: 'PORT_IN_USE' },
        ],
      },
      ALL,
      ['hermes:Hermes 端口:PORT_IN_USE'],
    ],
    [
      'another kestrune port failure blocks kestrune',
      { ports: [{ id: 'kestrune', port: 18789, status: 'error', message: '', reasonCode: 'PORT_CHECK_FAILED' }] },
      ALL,
      ['kestrune:Kestrune 端口:PORT_CHECK_FAILED'],
    ],
    [
      'a port result of an unselected module blocks nothing',
      { ports: [{ id: 'hermes', port: 18790, status: 'blocked', message: '端口已被占用', reasonCode: 'PORT_IN_USE' }] },
      ['kestrune', 'codex'],
      [],
    ],
    [
      'an unwritable folder blocks every selected module in selection order',
      {
        directories: [
          { id: 'user-config-root', exists: true, readable: true, writabilityEstimate: 'likely-not-writable', status: 'blocked', message: '目录元数据访问被拒绝', reasonCode: 'DIRECTORY_PERMISSION_DENIED' },
        ],
      },
      ['codex', 'kestrune'],
      ['codex:安装目录:DIRECTORY_PERMISSION_DENIED', 'kestrune:安装目录:DIRECTORY_PERMISSION_DENIED'],
    ],
    [
      'a missing folder estimated writable blocks nothing',
      {
        directories: [
          { id: 'executable-parent', exists: false, readable: false, writabilityEstimate: 'likely-writable', status: 'missing', message: '目录不存在', reasonCode: 'DIRECTORY_NOT_FOUND' },
        ],
      },
      ALL,
      [],
    ],
    [
      'rules keep their order: Windows, Node.js, npm, Git, ports, folders',
      {
        system: { os: 'windows', arch: 'x86_64', build: 17134 },
        tools: [missing('git'), missing('npm'), missing('node')],
        ports: [{ id: 'hermes', port: 18790, status: 'blocked', message: 'x', reasonCode: 'PORT_PERMISSION_DENIED' }],
        directories: [{ id: 'executable-parent', exists: true, readable: true, writabilityEstimate: 'likely-not-writable', status: 'error', message: 'x' }],
      },
      ['hermes', 'kestrune'],
      [
        'hermes:Windows 系统:OS_VERSION_UNSUPPORTED',
        'kestrune:Windows 系统:OS_VERSION_UNSUPPORTED',
        'kestrune:Node.js:TOOL_NOT_FOUND',
        'kestrune:npm:TOOL_NOT_FOUND',
        'hermes:Git:TOOL_NOT_FOUND',
        'hermes:Hermes 端口:PORT_PERMISSION_DENIED',
        'hermes:安装目录:DIRECTORY_NOT_WRITABLE',
        'kestrune:安装目录:DIRECTORY_NOT_WRITABLE',
      ],
    ],
    ['Windows build 17763 passes', { system: { os: 'windows', arch: 'x86_64', version: '10.0.17763', build: 17763 } }, ALL, []],
    ['an old build off Windows passes', { system: { os: 'linux', arch: 'x86_64', version: '6.1', build: 1 } }, ALL, []],
    ['no build passes', { system: { os: 'windows', arch: 'x86_64' } }, ALL, []],
    ['nothing selected, nothing blocked', { system: { os: 'windows', arch: 'x86_64', build: 10240 }, tools: [missing('node')] }, [], []],
  ])('%s', (_name, parts, selected, expected) => {
    expect(brief(preflightBlockers(report(parts), selected))).toEqual(expected);
  });

  it('writes the details and names of each rule', () => {
    const blockers = preflightBlockers(
      report({
        system: { os: 'windows', arch: 'x86_64', build: 17134 },
        tools: [
          ok('node', 'v22.18.1'),
          { id: 'npm', status: 'error', message: '' },
          ok('git', 'git version 2.29.2.windows.1'),
        ],
        ports: [{ id: 'hermes', port: 18790, status: 'error', message: '' }],
      }),
      ['codex', 'hermes'],
    );
    expect(blockers.map(({ moduleName, subject, detail, reasonCode }) => [moduleName, subject, detail, reasonCode])).toEqual([
      ['Codex CLI', 'Windows 系统', '当前 Windows 版本 Build 17134，需要 Windows 10 1809（Build 17763）或更高版本。', 'OS_VERSION_UNSUPPORTED'],
      ['Hermes', 'Windows 系统', '当前 Windows 版本 Build 17134，需要 Windows 10 1809（Build 17763）或更高版本。', 'OS_VERSION_UNSUPPORTED'],
      ['Codex CLI', 'Node.js', '当前版本 v22.18.1，需要 v22.19.0 或更高版本。', 'NODE_VERSION_TOO_OLD'],
      ['Codex CLI', 'npm', '当前不可用，请先处理后再安装。', 'TOOL_UNAVAILABLE'],
      ['Hermes', 'Git', '当前版本 git version 2.29.2.windows.1，需要 2.30.0 或更高版本。', 'GIT_VERSION_TOO_OLD'],
      ['Hermes', 'Hermes 端口', '端口当前不可用，请处理后重试。', 'PORT_UNAVAILABLE'],
    ]);
    const withVersion = preflightBlockers(report({ system: { os: 'windows', arch: 'x86_64', version: '10.0.17134', build: 17134 } }), ['codex']);
    expect(withVersion[0].detail).toBe('当前 Windows 版本 10.0.17134，需要 Windows 10 1809（Build 17763）或更高版本。');
    const unavailable = preflightBlockers(report({ tools: [missing('node')] }), ['kestrune']);
    expect(unavailable[0].detail).toBe('未在 PATH 中找到工具，请先处理后再安装。');
  });
});

const blocker = (moduleId: ModuleId, subject: string, reasonCode: string, detail = 'd'): PreflightBlocker => ({
  moduleId,
  moduleName: { kestrune: 'Kestrune', hermes: 'Hermes', codex: 'Codex CLI' }[moduleId],
  subject,
  detail,
  reasonCode,
});

describe('needed dependencies', () => {
  it.each<[string, PreflightBlocker[], string[]]>([
    ['none', [blocker('hermes', 'Hermes 端口', 'PORT_IN_USE')], []],
    ['npm alone needs node', [blocker('codex', 'npm', 'TOOL_NOT_FOUND')], ['node']],
    ['node and git, always in that order', [blocker('hermes', 'Git', 'TOOL_NOT_FOUND'), blocker('kestrune', 'Node.js', 'NODE_VERSION_TOO_OLD')], ['node', 'git']],
    ['Windows needs nothing', [blocker('hermes', 'Windows 系统', 'OS_VERSION_UNSUPPORTED')], []],
  ])('%s', (_name, blockers, expected) => {
    expect(neededDependencies(blockers)).toEqual(expected);
  });
});

describe('dialog rows', () => {
  it('joins missing Node.js and npm into one row and drops the other Node.js and npm rows', () => {
    const rows = groupBlockers([
      blocker('kestrune', 'Node.js', 'TOOL_NOT_FOUND'),
      blocker('codex', 'Node.js', 'TOOL_NOT_FOUND'),
      blocker('kestrune', 'npm', 'TOOL_NOT_FOUND'),
      blocker('codex', 'npm', 'TOOL_NOT_FOUND'),
      blocker('hermes', 'Git', 'TOOL_NOT_FOUND', 'g'),
    ]);
    expect(rows).toEqual([
      { subject: 'Node.js 和 npm', detail: '尚未安装，安装 Node.js 会同时安装 npm。', modules: ['Kestrune', 'Codex CLI'] },
      { subject: 'Git', detail: 'g', modules: ['Hermes'] },
    ]);
  });

  it('keeps Node.js and npm apart when npm is missing for fewer modules', () => {
    const rows = groupBlockers([
      blocker('kestrune', 'Node.js', 'TOOL_NOT_FOUND'),
      blocker('codex', 'Node.js', 'TOOL_NOT_FOUND'),
      blocker('kestrune', 'npm', 'TOOL_NOT_FOUND'),
    ]);
    expect(rows.map((r) => [r.subject, r.modules])).toEqual([
      ['Node.js', ['Kestrune', 'Codex CLI']],
      ['npm', ['Kestrune']],
    ]);
  });

  it('groups equal subject and detail in order of first appearance, each module once', () => {
    const rows = groupBlockers([
      blocker('codex', 'Windows 系统', 'OS_VERSION_UNSUPPORTED', 'w'),
      blocker('kestrune', 'Windows 系统', 'OS_VERSION_UNSUPPORTED', 'w'),
      blocker('kestrune', '安装目录', 'DIRECTORY_NOT_WRITABLE', 'x'),
      blocker('kestrune', '安装目录', 'DIRECTORY_NOT_WRITABLE', 'x'),
      blocker('kestrune', 'Node.js', 'NODE_VERSION_TOO_OLD', 'old'),
      blocker('codex', 'Node.js', 'NODE_VERSION_TOO_OLD', 'old'),
    ]);
    expect(rows.map((r) => [r.subject, r.modules.join('、')])).toEqual([
      ['Windows 系统', 'Codex CLI、Kestrune'],
      ['安装目录', 'Kestrune'],
      ['Node.js', 'Kestrune、Codex CLI'],
    ]);
  });
});

describe('dialog buttons', () => {
  const oldNode = [blocker('kestrune', 'Node.js', 'NODE_VERSION_TOO_OLD')];
  const oldGit = [blocker('hermes', 'Git', 'GIT_VERSION_TOO_OLD')];
  const missingGit = [blocker('hermes', 'Git', 'TOOL_NOT_FOUND')];
  it.each<[string, Parameters<typeof repairButtonLabel>, string]>([
    ['installing', ['installing', 'git', ['node', 'git'], []], '正在安装 Git'],
    ['re-checking', ['rechecking', 'node', ['node'], oldNode], '正在重新检查环境'],
    ['two dependencies', ['error', 'node', ['node', 'git'], oldNode], '自动修复环境'],
    ['old Node.js', ['idle', 'node', ['node'], oldNode], '自动升级 Node.js'],
    ['old Git', ['idle', 'git', ['git'], oldGit], '自动升级 Git'],
    ['missing Git', ['error', 'git', ['git'], missingGit], '自动安装 Git'],
  ])('repair: %s', (_name, args, label) => {
    expect(repairButtonLabel(...args)).toBe(label);
  });

  it('picks the current dependency', () => {
    expect(currentDependency('git', ['node', 'git'])).toBe('git');
    expect(currentDependency('git', ['node'])).toBe('node');
    expect(currentDependency(null, [])).toBeNull();
  });

  it('names the one blocked module on the skip button', () => {
    expect(skipButtonLabel([blocker('hermes', 'Git', 'TOOL_NOT_FOUND'), blocker('hermes', '安装目录', 'X')])).toBe('跳过 Hermes，继续安装');
    expect(skipButtonLabel([blocker('hermes', 'Git', 'X'), blocker('codex', 'npm', 'X')])).toBe('跳过受阻模块，继续安装');
  });
});

describe('repair failure', () => {
  const TIMED_OUT = ' 自动安装等待时间过长，安装器已停止等待。你可以重试，或打开官方下载页手动完成安装。';
  it.each<[string, string | null, ('node' | 'git')[], string, string]>([
    ['no text', null, ['node', 'git'], 'node', '环境依赖自动安装未完成，请重试。'],
    ['names the second dependency', 'Git 安装程序退出码 1', ['node', 'git'], 'git', 'Git 安装程序退出码 1'],
    ['names none', 'disk full', ['node', 'git'], 'node', 'disk full'],
    ['a time-out', '下载 Git 超时', ['node', 'git'], 'git', 'Git' + TIMED_OUT],
    ['a long wait', '等待时间过长', ['node'], 'node', 'Node.js' + TIMED_OUT],
  ])('%s', (_name, text, dependencies, dependency, message) => {
    expect(repairFailure(text, dependencies)).toEqual({ dependency, message });
  });
});

describe('preflight reducer', () => {
  const nodeMissing = [blocker('kestrune', 'Node.js', 'TOOL_NOT_FOUND'), blocker('kestrune', 'npm', 'TOOL_NOT_FOUND')];
  const portBlocked = [blocker('hermes', 'Hermes 端口', 'PORT_UNAVAILABLE')];
  const at = (parts: Partial<PreflightState>): PreflightState => ({ ...initialPreflightState, ...parts });
  const installing = at({ repairState: 'installing', repairDependency: 'node' });
  const rechecking = at({ repairState: 'rechecking', repairDependency: 'node', recheckAttempt: 2 });
  const failed = at({ repairState: 'error', repairDependency: 'git', repairError: 'old', shown: nodeMissing });
  const setAside = at({ saved: nodeMissing, repairState: 'installing', repairDependency: 'node', generation: 3 });

  it.each<[string, PreflightState, PreflightAction, Partial<PreflightState>]>([
    ['repairable blockers are set aside, the dialog stays shut', at({ shown: portBlocked }), { type: 'blocked', blockers: nodeMissing }, { saved: nodeMissing, shown: [] }],
    ['other blockers are shown', at({}), { type: 'blocked', blockers: portBlocked }, { shown: portBlocked, saved: [] }],
    ['a repair starts with its first dependency', failed, { type: 'repair-started', dependencies: ['node', 'git'], reportReady: true }, { repairState: 'installing', repairDependency: 'node', repairError: null }],
    ['while re-checking a repair may start once the report is in', rechecking, { type: 'repair-started', dependencies: ['git'], reportReady: true }, { repairState: 'installing', repairDependency: 'git' }],
    ['an automatic repair that fails shows what it set aside', setAside, { type: 'repair-failed', generation: 3, dependency: 'node', message: 'm', automatic: true }, { repairState: 'error', repairDependency: 'node', repairError: 'm', shown: nodeMissing }],
    ['a repair from the dialog that fails keeps its rows', at({ ...setAside, shown: portBlocked }), { type: 'repair-failed', generation: 3, dependency: 'git', message: 'm', automatic: false }, { repairState: 'error', repairDependency: 'git', repairError: 'm', shown: portBlocked }],
    ['a finished repair waits for its re-detection', setAside, { type: 'repair-finished', generation: 3, recheckAttempt: 5 }, { repairState: 'rechecking', recheckAttempt: 5 }],
    ['a re-check that still finds blockers shows them with its message', rechecking, { type: 'rechecked', blockers: portBlocked }, { shown: portBlocked, repairState: 'error', repairError: PREFLIGHT.recheckBlocked }],
    ['a clear re-check leaves nothing behind', at({ ...rechecking, repairError: 'x', shown: portBlocked }), { type: 'rechecked', blockers: [] }, { shown: [], repairState: 'idle', repairDependency: null, repairError: null }],
    ['closing the dialog keeps the repair state', failed, { type: 'dialog-closed' }, { shown: [], repairState: 'error', repairError: 'old' }],
    ['the port decision opens', at({}), { type: 'port-decision', open: true }, { portDecision: true }],
    ['a run start clears the dialog and the repair and moves the generation on', at({ ...failed, generation: 3 }), { type: 'run-started' }, { shown: [], repairState: 'idle', repairDependency: null, repairError: null, generation: 4 }],
  ])('%s', (_, before, action, expected) => {
    expect(preflightReducer(before, action)).toEqual({ ...before, ...expected });
  });

  it.each<[string, PreflightState, PreflightAction]>([
    ['no dependency to repair', failed, { type: 'repair-started', dependencies: [], reportReady: true }],
    ['a second repair while one installs', installing, { type: 'repair-started', dependencies: ['git'], reportReady: true }],
    ['a repair while the re-check still detects', rechecking, { type: 'repair-started', dependencies: ['node'], reportReady: false }],
    ['a failure of a repair from before the run started', setAside, { type: 'repair-failed', generation: 2, dependency: 'node', message: 'm', automatic: true }],
    ['the end of a repair from before the run started', setAside, { type: 'repair-finished', generation: 2, recheckAttempt: 9 }],
    ['closing a dialog that is shut', at({}), { type: 'dialog-closed' }],
  ])('ignores %s', (_, before, action) => {
    expect(preflightReducer(before, action)).toBe(before);
  });

  it('an automatic repair that outlives a run start changes nothing', () => {
    const steps: PreflightAction[] = [
      { type: 'blocked', blockers: nodeMissing },
      { type: 'repair-started', dependencies: ['node'], reportReady: true },
      { type: 'run-started' },
      { type: 'repair-failed', generation: 0, dependency: 'node', message: 'late', automatic: true },
    ];
    const end = steps.reduce(preflightReducer, initialPreflightState);
    expect(end).toMatchObject({ shown: [], repairState: 'idle', repairError: null, generation: 1 });
  });

  it.each([
    ['the report of the awaited attempt', rechecking, true, 2, true],
    ['a later attempt', rechecking, true, 3, true],
    ['an earlier attempt', rechecking, true, 1, false],
    ['no report yet', rechecking, false, 2, false],
    ['no repair being re-checked', at({ recheckAttempt: 2 }), true, 2, false],
  ])('the re-check reads %s', (_, state, reportReady, attempt, ready) => {
    expect(recheckReady(state, reportReady, attempt)).toBe(ready);
  });
});
