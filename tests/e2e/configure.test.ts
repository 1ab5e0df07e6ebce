// The configure page against a scripted detector and dependency installer:
// detection while the selection changes, the preflight dialog, the repair of
// Node.js and Git with the automatic resume, and the port decision.
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Reply } from './fake-shell';
import { record, screenshot, settle, startHarness, type Harness } from './harness';

const INFO = { name: 'Kestrune Installer', version: '0.1.1', platform: 'Windows 11' };
const ACCOUNT = { accountName: 'alice', quota: 1000, usedQuota: 250 };

const tool = (id: string, version: string) => ({ id, status: 'available', message: '工具可用', version, pathHint: `%USERPROFILE%\\bin\\${id}.exe` });
const missing = (id: string) => ({ id, status: 'missing', message: '未在 PATH 中找到工具', reasonCode: 'TOOL_NOT_FOUND' });
const HEALTHY_TOOLS = [tool('node', 'v22.19.0'), tool('npm', '10.9.3'), tool('git', 'git version 2.45.1.windows.1')];
const freePort = (id: string, port: number) => ({ id, port, status: 'available', message: '端口可用' });
const busyPort = (id: string, port: number) => ({ id, port, status: 'blocked', message: '端口已被占用', reasonCode: 'PORT_IN_USE' });

function report(parts: Record<string, unknown> = {}) {
  return {
    schemaVersion: 1,
    system: { os: 'windows', arch: 'x86_64', version: '10.0.26100', build: 26100 },
    tools: HEALTHY_TOOLS,
    ports: [freePort('kestrune', 18789), freePort('hermes', 18790)],
    network: [],
    directories: [],
    durationMs: 40,
    bundledPayloadAvailable: false,
    ...parts,
  };
}

interface Script {
  detect: Reply[];
  repair?: Reply[];
  open?: Reply[];
  /** Replies of the installer commands, for tests that go on into a run. */
  install?: Record<string, Reply[]>;
}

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

const startButton = (page: Page) => page.getByRole('button', { name: '开始安装', exact: true });
const dialog = (page: Page) => page.getByRole('dialog');
const currentStep = (page: Page) => page.locator('[aria-label="安装进度"] [aria-current="step"] .step-label').textContent();
const notice = (page: Page) => page.locator('.notice').textContent();
const calls = async (page: Page, name: string) => (await record(page)).calls.filter((c) => c.name === name);

async function toConfigure(script: Script): Promise<Page> {
  const page = await harness.open({
    commands: {
      get_installer_info: [{ resolve: INFO }],
      login_tovrel: [{ resolve: ACCOUNT }],
      detect_environment: script.detect,
      install_environment_dependencies: script.repair ?? [],
      ...script.install,
    },
    open: script.open,
  });
  await page.getByRole('button', { name: '下一步：登录' }).click();
  await page.locator('#tovrel-username').fill('alice');
  await page.locator('#tovrel-password').fill('pw');
  await page.locator('form button[type="submit"]').click();
  await page.locator('#configure-title').waitFor();
  return page;
}

describe('configure page and detection', () => {
  it('shows only the newest detection and enables start only after it succeeds', async () => {
    const page = await toConfigure({ detect: [{ hold: true }, { hold: true }] });
    expect(await page.locator('.account-chip').textContent()).toBe('alice剩余 750 / 总额 1,000重新登录读取余额');
    await expect.poll(async () => (await calls(page, 'detect_environment')).length).toBe(1);
    expect(await page.locator('.detection-line').textContent()).toBe('正在检测环境，请稍后再安装。');
    expect(await startButton(page).isDisabled()).toBe(true);

    await page.getByRole('checkbox', { name: '安装 Hermes' }).uncheck();
    await expect.poll(async () => (await calls(page, 'detect_environment')).length).toBe(2);
    expect(await page.locator('.configure .section-note').first().textContent()).toBe('2 个已选择');

    // The first call's failure arrives after it was overtaken: it is never shown.
    await settle(page, 'detect_environment', { reject: { code: 'INTERNAL_DETECTOR_ERROR', message: 'x' } });
    await page.waitForTimeout(100);
    expect(await page.getByRole('alert').count()).toBe(0);
    expect(await startButton(page).isDisabled()).toBe(true);

    await settle(page, 'detect_environment', { resolve: report({ ports: [freePort('kestrune', 18789)] }) });
    await expect.poll(() => startButton(page).isEnabled()).toBe(true);
    expect(await page.locator('.detection-line').count()).toBe(0);
    const requests = (await calls(page, 'detect_environment')).map((c) => c.args);
    expect(requests[1]).toEqual({
      request: {
        schemaVersion: 1,
        toolIds: ['node', 'npm', 'git'],
        portTargets: [{ id: 'kestrune', port: 18789 }],
        networkTargets: [],
        directoryTargetIds: ['user-config-root', 'executable-parent'],
      },
    });
    await screenshot(page, 'configure');

    await startButton(page).click();
    await expect.poll(() => currentStep(page)).toBe('安装');
    expect(await calls(page, 'detect_environment')).toHaveLength(2);
  });

  it('keeps the drafts per provider and disables start for an incomplete draft', async () => {
    const page = await toConfigure({ detect: [{ resolve: report() }] });
    await expect.poll(() => startButton(page).isEnabled()).toBe(true);
    expect(await page.locator('.field-warning').textContent()).toBe('API Key 为空，安装后模型调用可能无法工作，直到你在配置中补齐。');
    await page.locator('#installer-api-key').fill(' sk-1 ');
    expect(await page.locator('.field-warning').count()).toBe(0);

    await page.getByRole('radio', { name: '选择 DeepSeek' }).check();
    await page.locator('#provider-name').fill('Zeta');
    expect(await page.locator('.accent-cyan .swatch').textContent()).toBe('Z');
    await page.getByRole('radio', { name: '选择 Zeta' }).waitFor();
    await page.locator('#provider-model-id').fill('  ');
    expect(await startButton(page).isDisabled()).toBe(true);

    await page.getByRole('radio', { name: '选择 OpenAI' }).check();
    expect(await page.locator('#provider-model-id').inputValue()).toBe('gpt-5.6-sol');
    expect(await startButton(page).isEnabled()).toBe(true);
    await page.getByRole('radio', { name: '选择 Zeta' }).check();
    expect(await page.locator('#provider-model-id').inputValue()).toBe('  ');

    for (const name of ['Kestrune', 'Hermes', 'Codex CLI']) await page.getByRole('checkbox', { name: `安装 ${name}` }).uncheck();
    expect(await page.getByText('请至少选择一个安装模块').count()).toBe(1);
    expect(await startButton(page).isDisabled()).toBe(true);
  });

  it('shows the fixed failure text when detection fails', async () => {
    const page = await toConfigure({ detect: [{ reject: 'Command detect_environment failed: request: missing field' }] });
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('环境检测失败：环境检测暂时不可用，请重试。');
    expect(await startButton(page).isDisabled()).toBe(true);
  });
});

describe('preflight and dependency repair', () => {
  it('repairs Node.js by itself, detects again and resumes without another click', async () => {
    const page = await toConfigure({
      detect: [{ resolve: report({ tools: [missing('node'), missing('npm'), HEALTHY_TOOLS[2]] }) }, { resolve: report() }],
      repair: [{ hold: true }],
    });
    await expect.poll(() => startButton(page).isEnabled()).toBe(true);
    await startButton(page).click();
    await expect.poll(() => notice(page)).toBe('正在自动准备 Node.js，完成后会继续安装。');
    expect(await dialog(page).count()).toBe(0);

    // A second press while the repair installs starts no second repair.
    await startButton(page).click();
    await expect.poll(() => notice(page)).toBe('正在自动准备 Node.js，完成后会继续安装。');
    expect((await calls(page, 'install_environment_dependencies')).map((c) => c.args)).toEqual([{ dependencies: ['node'] }]);

    await settle(page, 'install_environment_dependencies', {
      resolve: [{ dependency: 'node', version: 'v22.19.0', message: 'Node.js 和 npm 已安装完成。' }],
    });
    await expect.poll(() => currentStep(page)).toBe('安装');
    expect(await calls(page, 'detect_environment')).toHaveLength(2);
    expect(await page.locator('.notice').count()).toBe(0);
    expect(await dialog(page).count()).toBe(0);
  });

  it('opens the dialog when the Git repair fails, repairs again from it, hands the download page to the opener and skips Hermes', async () => {
    const gitMissing = report({ tools: [HEALTHY_TOOLS[0], HEALTHY_TOOLS[1], missing('git')], ports: [busyPort('kestrune', 18789), freePort('hermes', 18790)] });
    const page = await toConfigure({
      detect: [{ resolve: gitMissing }],
      repair: [{ reject: '下载 Git 安装程序超时' }, { hold: true }],
      open: [{ reject: 'refused' }],
    });
    await page.getByRole('checkbox', { name: '安装 Codex CLI' }).uncheck();
    await expect.poll(() => startButton(page).isEnabled()).toBe(true);
    await startButton(page).click();

    const box = page.getByRole('dialog', { name: '安装前环境检查' });
    await box.waitFor();
    expect(await box.locator('.blocker-rows li').allTextContents()).toEqual(['Git未在 PATH 中找到工具，请先处理后再安装。影响模块：Hermes']);
    expect(await box.getByRole('alert').textContent()).toBe(
      'Git 自动安装等待时间过长，安装器已停止等待。你可以重试，或打开官方下载页手动完成安装。',
    );
    expect(await box.getByText('手动下载不会自动完成安装。', { exact: false }).count()).toBe(1);
    expect(await box.getByText('你可以返回修改环境，也可以跳过受阻模块继续安装其他模块。').count()).toBe(1);
    expect(await box.locator('.dialog-actions button').allTextContents()).toEqual([
      '返回修改环境',
      '重新检测环境',
      '自动安装 Git',
      '打开 Git 官方下载页',
      '跳过 Hermes，继续安装',
    ]);
    await screenshot(page, 'preflight-repair-failed');

    // The repair from the dialog: it waits, then the re-check still finds Git missing.
    await box.getByRole('button', { name: '自动安装 Git' }).click();
    await expect.poll(() => box.locator('.dialog-actions .button-primary').textContent()).toBe('正在安装 Git');
    expect(await box.locator('.dialog-actions .button-primary').isDisabled()).toBe(true);
    expect(await box.getByRole('status').textContent()).toContain('正在等待依赖安装完成。');
    await settle(page, 'install_environment_dependencies', { resolve: [{ dependency: 'git', version: 'git version 2.45.1.windows.1', message: 'ok' }] });
    await expect.poll(() => box.getByRole('alert').textContent()).toBe(
      '自动准备依赖后仍未通过环境检查，请重试自动修复，或打开对应依赖的官方下载页。',
    );
    // On entry, after unticking Codex, and the re-check.
    expect(await calls(page, 'detect_environment')).toHaveLength(3);

    await box.getByRole('button', { name: '打开 Git 官方下载页' }).click();
    await expect.poll(() => notice(page)).toBe('无法打开官方下载页，请访问 https://git-scm.com/download/win。');
    expect((await calls(page, 'openUrl')).map((c) => c.args)).toEqual(['https://git-scm.com/download/win']);

    // Skipping does not ask about the gateway's busy port.
    await box.getByRole('button', { name: '跳过 Hermes，继续安装' }).click();
    await expect.poll(() => currentStep(page)).toBe('安装');
    expect(await dialog(page).count()).toBe(0);
    expect(await page.locator('.notice').count()).toBe(0);
  });

  // A repair still under way when the run starts must not reach back into it:
  // neither the dialog over the installation page nor a second run.
  const gitMissing = report({ tools: [HEALTHY_TOOLS[0], HEALTHY_TOOLS[1], missing('git')] });
  const failure = { reject: { code: 'COMMAND_FAILED', message: '安装命令失败' } };
  const repaired = { resolve: [{ dependency: 'git', version: 'git version 2.45.1.windows.1', message: 'Git 已安装完成。' }] };
  const repairFromDialog = async (page: Page) => {
    await startButton(page).click();
    const box = page.getByRole('dialog', { name: '安装前环境检查' });
    await box.getByRole('button', { name: '自动安装 Git' }).click();
    await expect.poll(() => box.locator('.dialog-actions .button-primary').textContent()).toBe('正在安装 Git');
    return box;
  };
  it.each([
    {
      name: 'skip pressed while the dialog repairs, then the repair succeeds',
      detect: [{ resolve: gitMissing }],
      repair: [{ reject: '下载 Git 安装程序失败' }, { hold: true }],
      install: { install_kestrune: [{ hold: true }] },
      failed: [],
      begin: async (page: Page) => {
        const box = await repairFromDialog(page);
        await box.getByRole('button', { name: '跳过 Hermes，继续安装' }).click();
      },
      late: repaired,
    },
    {
      name: 'detect again and start while the dialog repairs, the run fails, then the repair succeeds',
      detect: [{ resolve: gitMissing }, { resolve: gitMissing }, { resolve: report() }],
      repair: [{ reject: '下载 Git 安装程序失败' }, { hold: true }],
      install: { install_kestrune: [failure], install_hermes: [failure] },
      failed: ['Kestrune', 'Hermes'],
      begin: async (page: Page) => {
        const box = await repairFromDialog(page);
        await box.getByRole('button', { name: '重新检测环境' }).click();
        await expect.poll(async () => (await calls(page, 'detect_environment')).length).toBe(3);
        await expect.poll(() => startButton(page).isEnabled()).toBe(true);
        await startButton(page).click();
      },
      late: repaired,
    },
    {
      name: 'a narrower selection started while the automatic repair runs, then the repair fails',
      detect: [{ resolve: gitMissing }],
      repair: [{ hold: true }],
      install: { install_kestrune: [failure] },
      failed: ['Kestrune'],
      begin: async (page: Page) => {
        await startButton(page).click();
        await expect.poll(() => notice(page)).toBe('正在自动准备 Git，完成后会继续安装。');
        await page.getByRole('checkbox', { name: '安装 Hermes' }).uncheck();
        await expect.poll(async () => (await calls(page, 'detect_environment')).length).toBe(3);
        await expect.poll(() => startButton(page).isEnabled()).toBe(true);
        await startButton(page).click();
      },
      late: { reject: '下载 Git 安装程序失败' },
    },
  ])('ignores a repair answered after the run started: $name', async ({ detect, repair, install, failed, begin, late }) => {
    const page = await toConfigure({ detect, repair, install });
    await page.getByRole('checkbox', { name: '安装 Codex CLI' }).uncheck();
    await expect.poll(() => startButton(page).isEnabled()).toBe(true);
    await begin(page);
    await expect.poll(() => currentStep(page)).toBe('安装');
    await expect.poll(async () => (await calls(page, 'install_kestrune')).length).toBe(1);
    // The run's own modules have ended before the repair answers.
    for (const name of failed) {
      const card = page.locator('.install-card').filter({ has: page.locator('strong', { hasText: new RegExp(`^${name}$`) }) });
      await expect.poll(() => card.locator('.install-status').textContent()).toBe('安装失败');
    }
    const before = (await record(page)).calls.length;

    await settle(page, 'install_environment_dependencies', late);
    // A late answer would act within a few renders: a re-check, the dialog or a new run.
    await page.waitForTimeout(300);
    expect(await dialog(page).count()).toBe(0);
    expect(await currentStep(page)).toBe('安装');
    expect((await record(page)).calls.slice(before)).toEqual([]);
  });

  it('does not start a run of no modules when every module was unticked during the repair', async () => {
    const page = await toConfigure({
      detect: [{ resolve: report({ tools: [missing('node'), missing('npm'), HEALTHY_TOOLS[2]] }) }],
      repair: [{ hold: true }],
    });
    await expect.poll(() => startButton(page).isEnabled()).toBe(true);
    await startButton(page).click();
    await expect.poll(() => notice(page)).toBe('正在自动准备 Node.js，完成后会继续安装。');
    for (const name of ['Kestrune', 'Hermes', 'Codex CLI']) await page.getByRole('checkbox', { name: `安装 ${name}` }).uncheck();

    // The re-check finds nothing blocking an empty selection; it closes the
    // repair (the notice goes) and stays on the configure page.
    await settle(page, 'install_environment_dependencies', { resolve: [{ dependency: 'node', version: 'v22.19.0', message: 'ok' }] });
    await expect.poll(() => page.locator('.notice').count()).toBe(0);
    await page.waitForTimeout(300);
    expect(await currentStep(page)).toBe('配置');
    expect(await page.getByText('请至少选择一个安装模块').count()).toBe(1);
  });

  it('blocks every module on Windows build 17134 with one row and no repair or skip', async () => {
    const page = await toConfigure({
      detect: [{ resolve: report({ system: { os: 'windows', arch: 'x86_64', build: 17134 } }) }, { hold: true }],
    });
    await expect.poll(() => startButton(page).isEnabled()).toBe(true);
    await startButton(page).click();
    const box = page.getByRole('dialog', { name: '安装前环境检查' });
    await box.waitFor();
    expect(await box.locator('.blocker-rows li').allTextContents()).toEqual([
      'Windows 系统当前 Windows 版本 Build 17134，需要 Windows 10 1809（Build 17763）或更高版本。影响模块：Kestrune、Hermes、Codex CLI',
    ]);
    expect(await box.locator('.dialog-note').allTextContents()).toEqual([
      '当前所选模块都受到影响。可以先自动准备依赖，完成后再继续安装。',
      '当前 Windows 版本低于最低要求，请先升级 Windows，再重新打开安装器。',
    ]);
    expect(await box.locator('.dialog-actions button').allTextContents()).toEqual(['返回修改环境', '重新检测环境']);
    await screenshot(page, 'preflight-windows');

    // No keyboard shortcut closes it.
    await page.keyboard.press('Escape');
    expect(await dialog(page).count()).toBe(1);
    await box.getByRole('button', { name: '重新检测环境' }).click();
    expect(await dialog(page).count()).toBe(0);
    await expect.poll(async () => (await calls(page, 'detect_environment')).length).toBe(2);
    expect(await startButton(page).isDisabled()).toBe(true);
  });

  it('asks before using another port for the gateway: Escape and cancel stop, continue starts', async () => {
    const page = await toConfigure({ detect: [{ resolve: report({ ports: [busyPort('kestrune', 18789), freePort('hermes', 18790)] }) }] });
    await expect.poll(() => startButton(page).isEnabled()).toBe(true);
    await startButton(page).click();
    const box = page.getByRole('dialog', { name: '默认端口已被占用' });
    await box.waitFor();
    expect(await box.locator('.dialog-body p').allTextContents()).toEqual([
      'Kestrune 默认端口 18789 已被占用。',
      '安装器会优先识别现有 Kestrune；如果不是现有 Gateway，将自动切换到可用端口（18790–18809），不会关闭其他程序。',
    ]);
    await page.keyboard.press('Escape');
    expect(await dialog(page).count()).toBe(0);
    expect(await page.locator('.notice').count()).toBe(0);

    await startButton(page).click();
    await box.getByRole('button', { name: '取消安装' }).click();
    await expect.poll(() => notice(page)).toBe('已取消本次安装。 ');
    expect(await currentStep(page)).toBe('配置');

    await startButton(page).click();
    await box.getByRole('button', { name: '继续并自动处理' }).click();
    await expect.poll(() => currentStep(page)).toBe('安装');
    expect(await page.locator('.notice').count()).toBe(0);
  });
});
