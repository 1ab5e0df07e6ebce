import { describe, expect, it } from 'vitest';
import type { ModuleId } from '../../ui/src/state/catalogue';
import { InstallQueue } from '../../ui/src/state/queue';
import {
  applyAnswer,
  applyFailure,
  isDone,
  isSettled,
  modulePercent,
  newRun,
  pagePercent,
  resultCounts,
  type ModuleRun,
  type ProgressEvent,
} from '../../ui/src/state/run';
import { decisionFigures, friendlyFailure, messageLine, progressLine, resultHeading, versionTexts } from '../../ui/src/state/run-text';

const ev = (taskId: string, status = 'success', message = ''): ProgressEvent => ({ taskId, status, message });
const run = (moduleId: ModuleId, parts: Partial<ModuleRun> = {}): ModuleRun => ({ ...newRun(moduleId, false), status: 'running', ...parts });
const codexWith = (desktopStatus: string, compatibility = 'compatible') =>
  applyAnswer(run('codex'), { version: '0.9.0', compatibility, desktop: { status: desktopStatus, errorCode: null, message: '' } });

describe('percentages', () => {
  it.each([
    ['one of 8 rounds its half up', run('kestrune', { progress: [ev('package')] }), 13],
    ['three of 8', run('kestrune', { progress: [ev('a'), ev('b'), ev('c')] }), 38],
    ['seven successes of one task count once', run('hermes', { progress: Array.from({ length: 7 }, () => ev('stage-uv')) }), 7],
    ['running, warning and failed events do not count', run('codex', { progress: [ev('package', 'running'), ev('config', 'warning'), ev('backup', 'failed')] }), 0],
    ['every stage but not done stays at 99', run('codex', { progress: ['prerequisites', 'package', 'version', 'backup', 'config'].map((t) => ev(t)) }), 99],
    ['a failed module keeps its count', run('hermes', { status: 'failed', progress: [ev('stage-uv'), ev('stage-python')] }), 13],
    ['a kept module is done', run('kestrune', { status: 'preserved' }), 100],
    ['a skipped module is done', newRun('hermes', true), 100],
  ])('%s', (_name, given, percent) => {
    expect(modulePercent(given)).toBe(percent);
  });

  it('averages the modules for the page, halves up; 100 only when every module is done', () => {
    expect(pagePercent([])).toBe(0);
    expect(pagePercent([run('kestrune', { progress: [ev('a')] }), run('hermes', { progress: [ev('uv')] })])).toBe(10);
    expect(pagePercent([run('kestrune', { status: 'preserved' }), run('hermes', { progress: [ev('uv')] })])).toBe(54);
    expect(pagePercent([run('kestrune', { status: 'preserved' }), codexWith('installed', 'unverified').run])).toBe(100);
    expect(pagePercent([run('kestrune', { status: 'preserved' }), codexWith('needs-user-action').run])).toBe(50);
  });
});

describe('answers and failures', () => {
  it.each([
    ['compatible, desktop installed', 'compatible', 'installed', 'success', true, true, true],
    ['unverified, desktop installed', 'unverified', 'installed', 'unverified', true, true, true],
    ['incompatible, desktop needs the user', 'incompatible', 'needs-user-action', 'incompatible', true, true, false],
    ['desktop failed', 'auth-rejected', 'failed', 'auth-rejected', false, false, false],
  ])('codex %s', (_name, compatibility, desktop, status, endedWell, settled, done) => {
    const outcome = codexWith(desktop, compatibility);
    expect([outcome.run.status, outcome.endedWell, isSettled(outcome.run), isDone(outcome.run)]).toEqual([status, endedWell, settled, done]);
  });

  it.each([
    [
      { code: 'VERSION_CONFLICT', message: 'Kestrune 2026.6.0 已安装', currentVersion: '2026.6.0', targetVersion: '2026.7.1-2' },
      { status: 'needs-confirmation', error: 'Kestrune 2026.6.0 已安装', errorCode: 'VERSION_CONFLICT', currentVersion: '2026.6.0', targetVersion: '2026.7.1-2' },
      false,
    ],
    [{ code: 'VERSION_CHECK_UNAVAILABLE', message: '无法读取版本' }, { status: 'preserved', currentVersion: null, targetVersion: null }, true],
    [{ code: 'PORT_OCCUPIED', message: '端口被占用' }, { status: 'port-conflict', errorCode: 'PORT_OCCUPIED' }, false],
    [{ code: 'HEALTH_CHECK_TIMEOUT', message: '  ' }, { status: 'failed', error: '安装未完成（HEALTH_CHECK_TIMEOUT），请重试。' }, false],
    ['Command install_hermes failed: request: missing field', { status: 'failed', errorCode: null, error: 'Command install_hermes failed: request: missing field' }, false],
    [null, { status: 'failed', errorCode: null, error: '安装未完成，请检查环境后重试。' }, false],
  ])('maps the failure %j', (failure, expected, endedWell) => {
    const outcome = applyFailure(run('kestrune', { result: { version: 'old' } }), failure);
    expect(outcome.run).toMatchObject({ ...expected, result: null });
    expect(outcome.endedWell).toBe(endedWell);
  });
});

describe('texts of a run', () => {
  it.each([
    ['', null],
    ['npm exited with STATUS_CONTROL_C_EXIT', '安装过程被系统中断，当前模块尚未完成。请点击“重试”，安装器会按顺序继续，不会关闭其他程序。'],
    ['exit code -1073741510', '安装过程被系统中断，当前模块尚未完成。请点击“重试”，安装器会按顺序继续，不会关闭其他程序。'],
    ['terminated by ^c', '安装过程被系统中断，当前模块尚未完成。请点击“重试”，安装器会按顺序继续，不会关闭其他程序。'],
    ['写入配置失败', '写入配置失败'],
    ['npm ERR! network', '安装未完成，请重试。'],
  ])('friendly text of %j', (message, expected) => {
    expect(friendlyFailure(message)).toBe(expected);
  });

  it.each([
    ['hermes', ev('stage-uv', 'success'), '准备 uv 包管理器完成'],
    ['hermes', ev('stage-unknown', 'running'), '正在处理安装步骤'],
    ['hermes', ev('install', 'failed', 'boom'), '安装未完成，请重试。'],
    ['hermes', ev('stage-venv', 'failed', ''), '创建 Hermes Python 环境未完成，请重试。'],
    ['hermes', ev('config', 'warning'), '写入模型配置已完成，需检查配置'],
    // Keys that name members every object inherits are not stage keys.
    ['hermes', ev('stage-constructor', 'success'), '处理安装步骤完成'],
    ['hermes', ev('__proto__', 'running'), '正在处理安装步骤'],
    ['hermes', ev('toString', 'failed'), '处理安装步骤未完成，请重试。'],
    ['codex', ev('constructor', 'success'), 'Codex CLI 已完成当前步骤'],
    ['codex', ev('compatibility', 'warning'), 'Codex 已安装并完成配置，API 连接可稍后在实际使用时确认。'],
    ['codex', ev('desktop-store', 'running', 'waiting'), 'Codex CLI 正在安装'],
    ['codex', ev('desktop-detect', 'success', '已检测到桌面端'), '已检测到桌面端'],
    ['kestrune', ev('package', 'success', 'ok'), 'Kestrune 已完成当前步骤'],
    ['kestrune', ev('health', 'failed', 'timeout'), 'Kestrune 安装未完成，请重试。'],
  ] as const)('%s progress line of %j', (moduleId, event, expected) => {
    expect(progressLine(run(moduleId), event)).toBe(expected);
  });

  it('takes the message line from the status, then the error, then the last event', () => {
    expect(messageLine(run('kestrune', { status: 'idle' }))).toBe('等待开始');
    expect(messageLine(run('kestrune'))).toBe('正在执行安装任务');
    expect(messageLine(run('hermes', { progress: [ev('stage-uv', 'running')] }))).toBe('正在准备 uv 包管理器');
    expect(messageLine(run('kestrune', { status: 'queued', error: 'x' }))).toBe('已记录你的处理选择，正在等待前一个模块完成后继续。');
    expect(messageLine(run('kestrune', { status: 'failed', error: 'ECONNRESET', progress: [ev('package')] }))).toBe('安装未完成，请重试。');
    expect(messageLine(run('hermes', { status: 'success', result: { version: '1' } }))).toBe('安装完成，可以直接打开 Hermes。');
  });

  it.each([
    ['fields first', { currentVersion: '1.2.0', targetVersion: '1.3.0', error: 'update available 9.9' }, ['1.2.0', '1.3.0', '检测到可用更新，覆盖安装会更新到安装版本。']],
    ['versions from the message', { error: 'installed 2026.7.1 is higher than 2026.7.0.1.5' }, ['2026.7.1', '2026.7.0.1', '当前版本更高，默认保留现有版本，避免意外降级。']],
    ['equal versions', { error: '当前 1.0 安装 1.0' }, ['1.0', '1.0', '当前版本与安装版本相同，建议保留现有版本。']],
    ['nothing to read', { error: 'build 42 installed' }, ['无法识别', '请重新检测', '安装器需要你的明确选择，确认后才会写入配置。']],
    ['installed version unreadable', { targetVersion: '2026.7.1-2', error: '版本信息无法完全确认，请选择是否覆盖现有安装。 1.0' }, [null, '2026.7.1-2', '安装器需要你的明确选择，确认后才会写入配置。']],
  ])('decision figures: %s', (_name, parts, [current, target, explanation]) => {
    expect(decisionFigures(run('kestrune', { status: 'needs-confirmation', ...parts }))).toEqual({ current, target, explanation });
  });

  it('scans version-like texts without a pattern engine', () => {
    expect(versionTexts('v1.2.3.4.5 and 7. and 8.9')).toEqual(['1.2.3.4', '8.9']);
    expect(versionTexts('9'.repeat(10000) + '.1')).toHaveLength(1);
  });
});

describe('result heading and counts', () => {
  it('reads a kept Kestrune alone, a desktop that needs the user, and an already installed desktop', () => {
    const kept = [run('kestrune', { status: 'preserved' })];
    expect(resultHeading(kept, resultCounts(kept, []))).toEqual({ title: 'Kestrune 保留现有版本', titleLabel: null, text: '未覆盖现有 Kestrune，其他配置未被修改。' });

    const manual = [run('kestrune', { status: 'success', result: {} }), newRun('hermes', true), codexWith('needs-user-action').run];
    const counts = resultCounts(manual, ['hermes']);
    expect(counts).toEqual({ completed: 2, manual: 1, skipped: 1, failed: 0 });
    expect(resultHeading(manual, counts)).toEqual({
      title: '模块安装需要后续处理',
      titleLabel: '安装需要后续处理',
      text: 'Codex CLI 已完成；Codex 桌面端需要单独处理。Microsoft Store 安装与 Codex 账户登录需要分别完成。',
    });

    const failedToo = [run('hermes', { status: 'failed' }), codexWith('failed').run];
    expect(resultHeading(failedToo, resultCounts(failedToo, [])).text).toBe('有 2 个结果未完成，请根据提示重试；已完成的模块无需重复安装。');

    const already = [codexWith('already-installed').run];
    expect(resultHeading(already, resultCounts(already, [])).text).toBe('Codex CLI 已安装成功；Codex 桌面端原本已经安装，可以直接打开。');
  });
});

describe('install queue', () => {
  it('runs a retry asked for during another operation after it, and ignores a second ask while it waits', async () => {
    const queue = new InstallQueue<ModuleId>();
    const order: string[] = [];
    let finishKestrune = () => {};
    const kestrune = queue.enqueue(
      'kestrune',
      () => order.push('queued kestrune'),
      () => {
        order.push('start kestrune');
        return new Promise<boolean>((resolve) => (finishKestrune = () => resolve(true)));
      },
    );
    await Promise.resolve();
    const hermes = queue.enqueue('hermes', () => order.push('queued hermes'), async () => (order.push('start hermes'), true));
    expect(queue.isWaiting('hermes')).toBe(true);
    let secondBody = false;
    await expect(queue.enqueue('hermes', () => order.push('queued again'), async () => (secondBody = true))).resolves.toBe(false);

    finishKestrune();
    await expect(kestrune).resolves.toBe(true);
    await expect(hermes).resolves.toBe(true);
    expect(order).toEqual(['start kestrune', 'queued hermes', 'start hermes']);
    expect(secondBody).toBe(false);
    expect(queue.isWaiting('hermes')).toBe(false);

    // A body that throws counts as not ended well and frees the queue.
    await expect(queue.enqueue('codex', () => order.push('queued codex'), () => Promise.reject(new Error('x')))).resolves.toBe(false);
    await expect(queue.enqueue('codex', () => order.push('queued codex'), async () => true)).resolves.toBe(true);
    expect(order).not.toContain('queued codex');
  });
});
