// The installation run and the result page against scripted installer
// commands: progress events, the queue, the keep-or-overwrite and port
// decisions, the Codex desktop part and the follow-up actions.
import type { Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Reply } from './fake-shell';
import { emit, listenerCount, record, screenshot, settle, startHarness, type Harness } from './harness';

const INFO = { name: 'Kestrune Installer', version: '0.1.1', platform: 'Windows 11' };
const tool = (id: string, version: string) => ({ id, status: 'available', message: '工具可用', version });
const REPORT = {
  schemaVersion: 1,
  system: { os: 'windows', arch: 'x86_64', version: '10.0.26100', build: 26100 },
  tools: [tool('node', 'v22.19.0'), tool('npm', '10.9.3'), tool('git', 'git version 2.45.1.windows.1')],
  ports: [{ id: 'kestrune', port: 18789, status: 'available', message: '端口可用' }],
  network: [],
  directories: [],
  durationMs: 40,
  bundledPayloadAvailable: false,
};

const KESTRUNE_RESULT = { version: '2026.7.1-2', address: 'http://127.0.0.1:18790', port: 18790, dashboardUrl: '', backupPath: null };
const HERMES_RESULT = { version: '0.12.0', configPath: '%USERPROFILE%\\.hermes\\config.yaml', backupPath: '%USERPROFILE%\\.hermes\\config.yaml.bak-1767225600' };
const desktop = (status: string, extra: Record<string, unknown> = {}) => ({
  status,
  packageName: 'OpenAI.Codex',
  version: null,
  applicationUserModelId: null,
  storeUri: null,
  actionKind: null,
  downloadUrl: null,
  errorCode: null,
  message: '',
  ...extra,
});
const codexResult = (desk: object, compatibility = 'compatible') => ({
  version: '0.130.0',
  configPath: '%USERPROFILE%\\.codex\\config.toml',
  backupPath: null,
  compatibility,
  desktop: desk,
});
const STORE_URI = 'ms-windows-store://pdp/?ProductId=9PLM9XGG6VKS';

let harness: Harness;
beforeAll(async () => {
  harness = await startHarness();
});
afterEach(async () => {
  await harness.finish();
});
afterAll(async () => {
  await harness?.stop();
});

const calls = async (page: Page, name?: string) => (await record(page)).calls.filter((c) => (name ? c.name === name : true));
const names = async (page: Page) => (await record(page)).calls.map((c) => (c.name === 'listen' || c.name === 'unlisten' ? `${c.name} ${c.args}` : c.name));
const currentStep = (page: Page) => page.locator('[aria-label="安装进度"] [aria-current="step"] .step-label').textContent();
const notice = (page: Page) => page.locator('.notice').textContent();
const card = (page: Page, name: string) => page.locator('.install-card').filter({ has: page.locator('strong', { hasText: new RegExp(`^${name}$`) }) });
const cardTexts = (c: Locator) => c.locator('.install-status, .install-message, .install-result').allTextContents();
const row = (page: Page, index: number) => page.locator('.result-row').nth(index);
const waitListening = (page: Page, event: string) => expect.poll(() => listenerCount(page, event)).toBe(1);
const waitCalls = (page: Page, name: string, count: number) => expect.poll(async () => (await calls(page, name)).length).toBe(count);

interface Options {
  commands: Record<string, Reply[]>;
  /** Module display names to untick and tick again, in this order, to change the installation order. */
  reorder?: string[];
  untick?: string[];
  apiKey?: string;
  detect?: Reply[];
}

async function toInstall({ commands, reorder = [], untick = [], apiKey, detect }: Options): Promise<Page> {
  const page = await harness.open({
    commands: {
      get_installer_info: [{ resolve: INFO }],
      login_tovrel: [{ resolve: { accountName: 'alice', quota: 1000, usedQuota: 250 } }],
      detect_environment: detect ?? [{ resolve: REPORT }],
      ...commands,
    },
  });
  await page.getByRole('button', { name: '下一步：登录' }).click();
  await page.locator('#tovrel-username').fill('alice');
  await page.locator('#tovrel-password').fill('pw');
  await page.locator('form button[type="submit"]').click();
  await page.locator('#configure-title').waitFor();
  for (const name of [...reorder, ...untick]) await page.getByRole('checkbox', { name: `安装 ${name}` }).uncheck();
  for (const name of reorder) await page.getByRole('checkbox', { name: `安装 ${name}` }).check();
  if (apiKey !== undefined) await page.locator('#installer-api-key').fill(apiKey);
  const start = page.getByRole('button', { name: '开始安装', exact: true });
  await expect.poll(() => start.isEnabled()).toBe(true);
  await start.click();
  await page.locator('#install-title, #result-title').first().waitFor();
  return page;
}

const request = (moduleId: string, allowOverwrite = false, apiKey = '') => ({
  request: { moduleId, apiKey, modelId: 'gpt-5.6-sol', modelName: 'GPT-5.6 Sol', baseUrl: 'https://account.kairn.example/v1', allowOverwrite },
});

describe('installation run', () => {
  it('asks before closing while the run is in progress, and closes at once after a failed run', async () => {
    const failure = { code: 'COMMAND_FAILED', message: '系统命令执行超时。' };
    const page = await toInstall({
      commands: { install_kestrune: [{ hold: true }, { reject: failure }] },
      untick: ['Hermes', 'Codex CLI'],
    });
    await waitCalls(page, 'install_kestrune', 1);
    const destroyed = async () => (await record(page)).destroyCalls;

    // The close button and a system close request both ask first; Escape and
    // "继续安装" keep the run going.
    await page.getByRole('button', { name: '关闭' }).click();
    const dialog = page.getByRole('dialog', { name: '确认退出安装器' });
    await dialog.waitFor();
    expect(await dialog.textContent()).toContain('安装仍在进行，退出不会回滚已完成的模块。下次可以重新打开安装器继续处理。确定退出吗？');
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog.count()).toBe(0);
    await page.evaluate(() => (window as any).__fake.requestClose());
    await dialog.waitFor();
    await page.getByRole('button', { name: '继续安装' }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await destroyed()).toBe(0);

    // Once the run has ended in a failure, closing needs no confirmation.
    await settle(page, 'install_kestrune', { reject: failure });
    await expect.poll(() => cardTexts(card(page, 'Kestrune'))).toContain('安装失败');
    await page.getByRole('button', { name: '关闭' }).click();
    await expect.poll(destroyed).toBe(1);
    expect(await page.getByRole('dialog').count()).toBe(0);
  });

  it('closes from the confirmation while the run is in progress', async () => {
    const page = await toInstall({ commands: { install_kestrune: [{ hold: true }] }, untick: ['Hermes', 'Codex CLI'] });
    await waitCalls(page, 'install_kestrune', 1);
    await page.getByRole('button', { name: '关闭' }).click();
    await page.getByRole('button', { name: '退出安装器' }).click();
    await expect.poll(async () => (await record(page)).destroyCalls).toBe(1);
  });

  it('installs three products one after another with their progress, then shows the result page', async () => {
    const page = await toInstall({
      apiKey: ' sk-live ',
      commands: { install_kestrune: [{ hold: true }], install_hermes: [{ hold: true }], install_codex: [{ hold: true }] },
    });
    await waitListening(page, 'kestrune-install-progress');
    expect(await calls(page, 'install_kestrune')).toEqual([{ name: 'install_kestrune', args: request('kestrune', false, ' sk-live ') }]);
    expect(await cardTexts(card(page, 'Hermes'))).toEqual(['等待开始', '等待开始']);

    for (const taskId of ['prerequisites', 'package', 'package']) {
      await emit(page, 'kestrune-install-progress', { taskId, status: 'running', message: `running ${taskId}` });
      await emit(page, 'kestrune-install-progress', { taskId, status: 'success', message: `${taskId} 完成` });
    }
    await expect.poll(() => card(page, 'Kestrune').getByRole('progressbar').getAttribute('aria-valuenow')).toBe('25');
    expect(await cardTexts(card(page, 'Kestrune'))).toEqual(['正在安装', 'package 完成']);
    // (25 + 0 + 0) / 3 = 8.33
    expect(await page.locator('.install-total').textContent()).toBe('8%安装进度');
    await page.getByRole('button', { name: '查看详细日志' }).click();
    expect(await page.locator('#real-install-log div').allTextContents()).toEqual([
      '[Kestrune] Kestrune 正在安装',
      '[Kestrune] prerequisites 完成',
      '[Kestrune] Kestrune 正在安装',
      '[Kestrune] package 完成',
      '[Kestrune] Kestrune 正在安装',
      '[Kestrune] package 完成',
    ]);
    await screenshot(page, 'install-running');

    await settle(page, 'install_kestrune', { resolve: KESTRUNE_RESULT });
    await waitListening(page, 'module-install-progress');
    expect(await cardTexts(card(page, 'Kestrune'))).toEqual(['安装完成', '安装完成，Gateway 已就绪。', 'Gateway 自动改用端口 18790']);
    // An event of another module or with a missing field is not Hermes's.
    await emit(page, 'module-install-progress', { moduleId: 'codex', taskId: 'package', status: 'success', message: 'x' });
    await emit(page, 'module-install-progress', { moduleId: 'hermes', taskId: 'stage-uv', status: 'success' });
    await emit(page, 'module-install-progress', { moduleId: 'hermes', taskId: 'stage-uv', status: 'success', message: 'uv ready' });
    await expect.poll(() => cardTexts(card(page, 'Hermes'))).toEqual(['正在安装', '准备 uv 包管理器完成']);
    expect(await card(page, 'Hermes').getByRole('progressbar').getAttribute('aria-valuenow')).toBe('7');

    await settle(page, 'install_hermes', { resolve: HERMES_RESULT });
    await waitCalls(page, 'install_codex', 1);
    await emit(page, 'module-install-progress', { moduleId: 'codex', taskId: 'compatibility', status: 'warning', message: 'unverified' });
    await settle(page, 'install_codex', { resolve: codexResult(desktop('installed')) });

    await expect.poll(() => currentStep(page)).toBe('结果');
    expect(await names(page)).toEqual([
      'get_installer_info',
      'login_tovrel',
      'detect_environment',
      'listen kestrune-install-progress',
      'install_kestrune',
      'unlisten kestrune-install-progress',
      'listen module-install-progress',
      'install_hermes',
      'unlisten module-install-progress',
      'listen module-install-progress',
      'install_codex',
      'unlisten module-install-progress',
    ]);
    expect((await calls(page, 'install_hermes'))[0].args).toEqual(request('hermes', false, ' sk-live '));
    expect((await calls(page, 'install_codex'))[0].args).toEqual(request('codex', false, ' sk-live '));

    expect(await page.locator('#result-title').textContent()).toBe('模块安装完成');
    expect(await page.locator('.result .screen-lead').textContent()).toBe('Codex CLI 和 Codex 桌面端均已安装成功。');
    expect(await page.getByRole('list', { name: '安装结果统计' }).locator('li').allTextContents()).toEqual(['已完成 3 个', '需手动处理 0 个', '已跳过 0 个', '失败 0 个']);
    expect(await row(page, 0).locator('strong, span').allTextContents()).toEqual([
      'Kestrune 已安装',
      '版本 2026.7.1-2',
      '本地 Gateway 已就绪',
      '本次没有发现旧配置，无需生成备份。',
    ]);
    expect(await row(page, 1).locator('strong, span').allTextContents()).toEqual([
      'Hermes 已安装',
      '版本 0.12.0',
      '配置：%USERPROFILE%\\.hermes\\config.yaml',
      '备份：%USERPROFILE%\\.hermes\\config.yaml.bak-1767225600',
    ]);
    expect(await row(page, 2).locator('strong, span').allTextContents()).toEqual([
      'Codex CLI 安装成功',
      '版本 0.130.0',
      '配置：%USERPROFILE%\\.codex\\config.toml',
      '本次没有发现旧配置，无需生成备份。',
      'Codex 桌面端安装成功',
    ]);
    expect(await row(page, 2).getByRole('button').allTextContents()).toEqual(['打开 Codex 桌面端']);
    await screenshot(page, 'result');

    // An empty dashboard address: the copy takes the gateway's address.
    await page.getByRole('button', { name: '复制本地地址' }).click();
    await expect.poll(() => notice(page)).toBe('已复制 Kestrune 本地地址。 ');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('http://127.0.0.1:18790');

    await page.getByRole('button', { name: '查看安装日志' }).click();
    const logs = page.getByRole('dialog', { name: '安装日志' });
    expect(await logs.locator('.log-lines div').allTextContents()).toEqual([
      '[Kestrune] running prerequisites',
      '[Kestrune] prerequisites 完成',
      '[Kestrune] running package',
      '[Kestrune] package 完成',
      '[Kestrune] running package',
      '[Kestrune] package 完成',
      '[Hermes] uv ready',
      '[Codex CLI] unverified',
    ]);
    await logs.getByRole('button', { name: '关闭弹窗' }).click();
    expect(await page.getByRole('dialog').count()).toBe(0);
  });

  it('asks before overwriting: overwrite repeats the call with allowOverwrite, keep calls nothing', async () => {
    const conflict = (current: string, target: string) => ({
      reject: { code: 'VERSION_CONFLICT', message: `已安装 ${current}，安装版本 ${target}，可更新`, currentVersion: current, targetVersion: target },
    });
    const page = await toInstall({
      untick: ['Codex CLI'],
      commands: {
        install_kestrune: [conflict('2026.6.0', '2026.7.1-2'), { resolve: { ...KESTRUNE_RESULT, port: 18789 } }],
        install_hermes: [conflict('0.12.0', '0.12.0')],
      },
    });
    await expect.poll(() => page.locator('.install-total span').textContent()).toBe('等待用户确认');
    expect(await currentStep(page)).toBe('安装');
    expect(await cardTexts(card(page, 'Kestrune'))).toEqual(['等待确认覆盖', '检测到已安装版本，请选择保留当前版本或覆盖安装。']);

    await card(page, 'Kestrune').getByRole('button', { name: '查看处理方式' }).click();
    const box = page.getByRole('dialog', { name: '检测到 Kestrune 已安装' });
    expect(await box.locator('dd').allTextContents()).toEqual(['2026.6.0', '2026.7.1-2']);
    expect(await box.locator('.dialog-note').textContent()).toBe('检测到可用更新，覆盖安装会更新到安装版本。');
    await page.keyboard.press('Escape');
    expect(await box.count()).toBe(1);
    await screenshot(page, 'install-decision');
    await box.getByRole('button', { name: '覆盖安装' }).click();
    await expect.poll(() => cardTexts(card(page, 'Kestrune'))).toEqual(['安装完成', '安装完成，Gateway 已就绪。', '2026.7.1-2 · 本地 Gateway 已就绪']);
    expect((await calls(page, 'install_kestrune')).map((c) => c.args)).toEqual([request('kestrune'), request('kestrune', true)]);

    await card(page, 'Hermes').getByRole('button', { name: '查看处理方式' }).click();
    const hermesBox = page.getByRole('dialog', { name: '检测到 Hermes 已安装' });
    expect(await hermesBox.locator('.dialog-note').textContent()).toBe('当前版本与安装版本相同，建议保留现有版本。');
    await hermesBox.getByRole('button', { name: '保留当前版本' }).click();

    // Every module settled: the wizard moves on by itself.
    await expect.poll(() => currentStep(page)).toBe('结果');
    expect(await calls(page, 'install_hermes')).toHaveLength(1);
    expect(await row(page, 1).locator('strong, span').allTextContents()).toEqual(['Hermes 保留现有版本', '已取消覆盖，保留当前 Hermes 版本。']);
    expect(await page.locator('#result-title').textContent()).toBe('模块安装完成');
  });

  it('asks about a Kestrune whose installed version cannot be read, showing no current version', async () => {
    const page = await toInstall({
      untick: ['Hermes', 'Codex CLI'],
      commands: {
        install_kestrune: [
          { reject: { code: 'VERSION_CONFLICT', message: '版本信息无法完全确认，请选择是否覆盖现有安装。', targetVersion: '2026.7.1-2' } },
          { resolve: { ...KESTRUNE_RESULT, port: 18789 } },
        ],
      },
    });
    await expect.poll(() => page.locator('.install-total span').textContent()).toBe('等待用户确认');
    await card(page, 'Kestrune').getByRole('button', { name: '查看处理方式' }).click();
    const box = page.getByRole('dialog', { name: '检测到 Kestrune 已安装' });
    expect(await box.locator('dt').allTextContents()).toEqual(['安装版本']);
    expect(await box.locator('dd').allTextContents()).toEqual(['2026.7.1-2']);
    expect(await box.locator('.dialog-note').textContent()).toBe('安装器需要你的明确选择，确认后才会写入配置。');
    await box.getByRole('button', { name: '覆盖安装' }).click();
    await expect
      .poll(async () => (await calls(page, 'install_kestrune')).map((c) => c.args))
      .toEqual([request('kestrune'), request('kestrune', true)]);
  });

  it('keeps a Kestrune whose version cannot be checked, and opens it through the dashboard address', async () => {
    const page = await toInstall({
      untick: ['Hermes', 'Codex CLI'],
      commands: {
        install_kestrune: [{ reject: { code: 'VERSION_CHECK_UNAVAILABLE', message: '无法读取已安装的 Kestrune 版本，已保留现有安装。' } }],
        get_kestrune_dashboard_url: [{ resolve: '' }, { resolve: 'http://127.0.0.1:18789/#token=s3cr%2Bt' }],
        restart_kestrune: [{ resolve: null }],
      },
    });
    await expect.poll(() => currentStep(page)).toBe('结果');
    expect(await page.locator('#result-title').textContent()).toBe('Kestrune 保留现有版本');
    expect(await page.locator('.result .screen-lead').textContent()).toBe('未覆盖现有 Kestrune，其他配置未被修改。');
    expect(await row(page, 0).locator('strong, span').allTextContents()).toEqual(['Kestrune 保留现有版本', '无法读取已安装的 Kestrune 版本，已保留现有安装。']);

    const open = page.getByRole('button', { name: '打开 Kestrune' });
    await open.click();
    await expect.poll(() => notice(page)).toBe('Kestrune 启动时间较长，暂时还不能打开。请等待 30 秒后再次点击“打开 Kestrune”；如果仍无法打开，请查看安装日志。');
    expect(await calls(page, 'restart_kestrune')).toHaveLength(0);

    await open.click();
    await expect.poll(() => notice(page)).toBe('Kestrune 已启动，正在打开控制台。');
    expect((await names(page)).slice(-4)).toEqual(['get_kestrune_dashboard_url', 'get_kestrune_dashboard_url', 'restart_kestrune', 'openUrl']);
    expect((await calls(page, 'openUrl'))[0].args).toBe('http://127.0.0.1:18789/#token=s3cr%2Bt');
  });

  it('queues a retry asked for while another module installs; a port conflict detects again and retries', async () => {
    const page = await toInstall({
      reorder: ['Kestrune'],
      untick: ['Codex CLI'],
      detect: [{ resolve: REPORT }],
      commands: {
        install_hermes: [{ reject: { code: 'COMMAND_FAILED', message: 'uv 下载失败' } }, { hold: true }],
        install_kestrune: [{ hold: true }, { resolve: KESTRUNE_RESULT }],
      },
    });
    await expect.poll(() => cardTexts(card(page, 'Hermes'))).toEqual(['安装失败', 'uv 下载失败']);
    await waitListening(page, 'kestrune-install-progress');

    await card(page, 'Hermes').getByRole('button', { name: '重试 Hermes' }).click();
    await expect.poll(() => cardTexts(card(page, 'Hermes'))).toEqual(['等待前一模块完成', '已记录你的处理选择，正在等待前一个模块完成后继续。']);
    expect(await calls(page, 'install_hermes')).toHaveLength(1);

    await settle(page, 'install_kestrune', { reject: { code: 'PORT_OCCUPIED', message: 'Kestrune 端口 18789-18809 均被占用' } });
    await waitCalls(page, 'install_hermes', 2);
    expect(await cardTexts(card(page, 'Kestrune'))).toEqual(['端口需要处理', 'Kestrune 暂时无法启动，安装器不会结束其他程序。']);
    expect((await names(page)).slice(-4)).toEqual(['install_kestrune', 'unlisten kestrune-install-progress', 'listen module-install-progress', 'install_hermes']);
    await settle(page, 'install_hermes', { resolve: HERMES_RESULT });
    await expect.poll(() => cardTexts(card(page, 'Hermes'))).toEqual(['安装完成', '安装完成，可以直接打开 Hermes。', '版本 0.12.0']);
    expect(await page.locator('.install-total span').textContent()).toBe('等待用户确认');

    await card(page, 'Kestrune').getByRole('button', { name: '查看端口处理方式' }).click();
    const box = page.getByRole('dialog', { name: 'Kestrune 端口需要处理' });
    expect(await box.locator('p').allTextContents()).toEqual(['默认端口和备用端口暂时都无法使用。请关闭占用程序后重试。', '安装器不会结束或强制关闭其他程序。']);
    await box.getByRole('button', { name: '稍后处理' }).click();
    expect(await page.getByRole('dialog').count()).toBe(0);

    const detectsBefore = (await calls(page, 'detect_environment')).length;
    await card(page, 'Kestrune').getByRole('button', { name: '查看端口处理方式' }).click();
    await box.getByRole('button', { name: '重新检测并重试' }).click();
    await expect.poll(() => currentStep(page)).toBe('结果');
    expect(await calls(page, 'detect_environment')).toHaveLength(detectsBefore + 1);
    expect((await calls(page, 'install_kestrune')).map((c) => c.args)).toEqual([request('kestrune'), request('kestrune')]);
  });
});

describe('Codex desktop', () => {
  it('stays on the installation page while the desktop failed; a failed retry keeps the old code, a good one moves on', async () => {
    const page = await toInstall({
      untick: ['Kestrune', 'Hermes'],
      commands: {
        install_codex: [{ resolve: codexResult(desktop('failed', { errorCode: 'CODEX_DESKTOP_WINGET_MISSING', message: 'winget not found' }), 'unverified') }],
        install_codex_desktop: [{ hold: true }, { hold: true }],
      },
    });
    const codex = card(page, 'Codex CLI');
    await expect.poll(() => page.locator('.install-total span').textContent()).toBe('存在失败模块');
    expect(await codex.locator('.install-status').allTextContents()).toEqual(['已安装，API 连接待确认', 'Codex 桌面端安装失败']);
    const winget = '未检测到 Windows 包管理器，请打开 Microsoft Store 完成安装。';
    expect(await codex.getByRole('status').locator('strong, span').allTextContents()).toEqual(['Codex CLI', winget]);

    const retry = codex.getByRole('button', { name: /Codex 桌面端/ });
    await retry.click();
    await expect.poll(() => retry.textContent()).toBe('正在重试 Codex 桌面端');
    expect(await retry.isDisabled()).toBe(true);
    await waitListening(page, 'module-install-progress');
    await waitCalls(page, 'install_codex_desktop', 1);
    await emit(page, 'module-install-progress', { moduleId: 'codex', taskId: 'desktop-store', status: 'failed', message: 'store timeout' });
    await settle(page, 'install_codex_desktop', { reject: 'Command install_codex_desktop failed' });
    await expect.poll(() => retry.isEnabled()).toBe(true);
    expect(await codex.getByRole('status').locator('span').textContent()).toBe(winget);
    expect(await codex.locator('.install-message').textContent()).toBe('Codex CLI 安装未完成，请重试。');
    expect(await currentStep(page)).toBe('安装');

    await retry.click();
    await waitCalls(page, 'install_codex_desktop', 2);
    await settle(page, 'install_codex_desktop', { resolve: desktop('installed', { version: '1.0.3' }) });
    await expect.poll(() => currentStep(page)).toBe('结果');
    expect(await calls(page, 'install_codex_desktop')).toEqual([
      { name: 'install_codex_desktop', args: {} },
      { name: 'install_codex_desktop', args: {} },
    ]);
    expect(await row(page, 0).locator('span').allTextContents()).toContain('Codex 已安装并完成配置，API 连接可稍后在实际使用时确认。');
  });

  it('asks for the Store when the desktop needs the user, and opens the installed desktop after a retry', async () => {
    const page = await toInstall({
      untick: ['Kestrune', 'Hermes'],
      commands: {
        install_codex: [{ resolve: codexResult(desktop('needs-user-action', { errorCode: 'CODEX_DESKTOP_USER_ACTION_REQUIRED', storeUri: STORE_URI })) }],
        install_codex_desktop: [{ reject: { code: 'CODEX_DESKTOP_STORE_UNAVAILABLE', message: 'msstore source unavailable' } }, { resolve: desktop('already-installed') }],
        launch_codex_desktop: [{ reject: { code: 'CODEX_DESKTOP_LAUNCH_FAILED', message: '未找到启动入口' } }],
      },
    });
    await expect.poll(() => currentStep(page)).toBe('结果');
    expect(await page.getByRole('heading', { level: 1 }).getAttribute('aria-label')).toBe('安装需要后续处理');
    expect(await page.locator('#result-title').textContent()).toBe('模块安装需要后续处理');
    expect(await page.getByRole('list', { name: '安装结果统计' }).locator('li').allTextContents()).toEqual(['已完成 1 个', '需手动处理 1 个', '已跳过 0 个', '失败 0 个']);
    expect(await page.getByRole('status', { name: 'Codex 桌面端安装状态' }).textContent()).toBe('需要你在 Microsoft Store 中确认并完成安装。');
    expect(await row(page, 0).getByRole('button').allTextContents()).toEqual(['打开 Microsoft Store', '重试 Codex 桌面端']);

    await page.getByRole('button', { name: '打开 Microsoft Store' }).click();
    await expect.poll(() => notice(page)).toBe('已请求打开 Microsoft Store。');
    expect((await calls(page, 'openUrl')).map((c) => c.args)).toEqual([STORE_URI]);

    await page.getByRole('button', { name: '重试 Codex 桌面端' }).click();
    await expect.poll(() => page.getByRole('status', { name: 'Codex 桌面端安装状态' }).textContent()).toBe(
      'Microsoft Store 安装源当前不可用，请打开 Microsoft Store 完成安装。',
    );
    expect(await page.locator('#result-title').textContent()).toBe('模块安装需要后续处理');
    expect(await page.locator('.result .screen-lead').textContent()).toBe('有 1 个结果未完成，请根据提示重试；已完成的模块无需重复安装。');

    await page.getByRole('button', { name: '重试 Codex 桌面端' }).click();
    await expect.poll(() => page.locator('#result-title').textContent()).toBe('模块安装完成');
    expect(await page.locator('.result .screen-lead').textContent()).toBe('Codex CLI 已安装成功；Codex 桌面端原本已经安装，可以直接打开。');
    await page.getByRole('button', { name: '打开 Codex 桌面端' }).click();
    await expect.poll(() => notice(page)).toBe('无法打开 Codex 桌面端。');
    expect(await calls(page, 'launch_codex_desktop')).toEqual([{ name: 'launch_codex_desktop', args: {} }]);
  });
});

describe('follow-up actions', () => {
  it('restarts then opens, tells a busy port apart without opening, copies the tokened address and notes a failed Hermes launch', async () => {
    const dashboard = 'http://127.0.0.1:18789/#token=abc%2Fdef';
    const page = await toInstall({
      untick: ['Codex CLI'],
      commands: {
        install_kestrune: [{ resolve: { ...KESTRUNE_RESULT, port: 18789, address: 'http://127.0.0.1:18789', dashboardUrl: dashboard } }],
        install_hermes: [{ resolve: HERMES_RESULT }],
        restart_kestrune: [{ resolve: null }, { reject: { code: 'PORT_OCCUPIED', message: '端口被占用' } }, { reject: { code: 'HEALTH_CHECK_TIMEOUT', message: '超时' } }],
        launch_hermes: [{ reject: { code: 'TOOL_MISSING', message: '未找到 hermes' } }, { resolve: null }],
      },
    });
    await expect.poll(() => currentStep(page)).toBe('结果');
    const group = page.getByRole('group', { name: 'Kestrune 操作' });
    expect(await group.getByRole('button').evaluateAll((els) => els.map((e) => e.getAttribute('aria-label') ?? e.textContent))).toEqual([
      '复制本地地址',
      '打开 Kestrune',
      '重启 Gateway',
    ]);

    await group.getByRole('button', { name: '打开 Kestrune' }).click();
    await expect.poll(() => notice(page)).toBe('Kestrune 已启动，正在打开控制台。');
    expect((await names(page)).slice(-2)).toEqual(['restart_kestrune', 'openUrl']);
    expect((await calls(page, 'openUrl'))[0].args).toBe(dashboard);

    await group.getByRole('button', { name: '打开 Kestrune' }).click();
    await expect.poll(() => notice(page)).toBe('Kestrune 使用的本地端口正被其他软件占用。请重新运行安装器，环境检查会自动选择可用端口。');
    expect(await calls(page, 'openUrl')).toHaveLength(1);

    await group.getByRole('button', { name: '重启 Gateway' }).click();
    await expect.poll(() => notice(page)).toBe('Kestrune 暂时没有启动成功。请再次点击“重启 Gateway”；如果仍无法打开，请查看安装日志。');

    await group.getByRole('button', { name: '复制本地地址' }).click();
    await expect.poll(() => notice(page)).toBe('已复制 Kestrune 本地地址。 ');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(dashboard);

    const openHermes = page.getByRole('button', { name: '打开 Hermes' });
    await openHermes.click();
    await expect.poll(() => notice(page)).toBe('暂时无法打开 Hermes，请确认安装完成后重试。');
    await openHermes.click();
    await expect.poll(() => notice(page)).toBe('Hermes 已在新终端中打开，可以直接输入任务开始使用。');
    expect(await page.locator('#result-title').textContent()).toBe('模块安装完成');

    // The token reaches the opener and the clipboard only.
    await page.getByRole('button', { name: '查看安装日志' }).click();
    expect(await page.locator('body').innerText()).not.toContain('token=');
  });

  it('shows the copy failure when the clipboard refuses', async () => {
    const page = await toInstall({
      untick: ['Hermes', 'Codex CLI'],
      commands: { install_kestrune: [{ resolve: KESTRUNE_RESULT }] },
    });
    await expect.poll(() => currentStep(page)).toBe('结果');
    await page.evaluate(() => {
      navigator.clipboard.writeText = () => Promise.reject(new DOMException('denied', 'NotAllowedError'));
    });
    await page.getByRole('button', { name: '复制本地地址' }).click();
    await expect.poll(() => notice(page)).toBe('复制本地地址失败，请手动复制。 ');
    expect(await page.locator('#result-title').textContent()).toBe('Kestrune 安装完成');
  });
});
