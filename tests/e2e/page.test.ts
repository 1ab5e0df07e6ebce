import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { record, screenshot, settle, startHarness, type Harness } from './harness';

const INFO = { name: 'Kestrune Installer', version: '0.1.1', platform: 'Windows 11 专业版' };
const ok = { commands: { get_installer_info: [{ resolve: INFO }] } };
const withLogin = (...replies: object[]) => ({ commands: { ...ok.commands, login_tovrel: replies } });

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

const currentStep = (page: Page) => page.locator('[aria-label="安装进度"] [aria-current="step"] .step-label').textContent();
const submitButton = (page: Page) => page.locator('form button[type="submit"]');

async function toSignIn(page: Page) {
  await page.getByRole('button', { name: '下一步：登录' }).click();
  await page.locator('#tovrel-username').waitFor();
}

describe('document and frame', () => {
  it('serves the loader under the policy, then renders the welcome page with the installer information', async () => {
    const response = await fetch(harness.url);
    const html = await response.text();
    const policy = response.headers.get('content-security-policy') ?? '';
    expect(html).toContain('id="startup-loader"');
    expect(html).not.toContain('__KINST_NONCE__');
    const nonce = /nonce="([^"]+)"/.exec(html)?.[1];
    expect(policy).toContain(`'nonce-${nonce}'`);

    const page = await harness.open(ok);
    await expect.poll(() => page.locator('#startup-loader').count()).toBe(0);
    await expect.poll(() => page.locator('.platform').textContent()).toBe('Windows 11 专业版');
    expect(await page.locator('.platform').getAttribute('title')).toBe('Kestrune Installer 0.1.1');
    expect(await page.locator('.footer-version').textContent()).toBe('v0.1.1');
    expect(await currentStep(page)).toBe('欢迎');
    expect(await page.locator('.notice').count()).toBe(0);
    expect((await record(page)).calls).toEqual([{ name: 'get_installer_info', args: {} }]);
    await screenshot(page, 'welcome');
  });

  it('falls back when the installer information fails, and narrows the header at 900 pixels', async () => {
    const page = await harness.open({ commands: { get_installer_info: [{ reject: 'Command get_installer_info failed' }] } }, { width: 900, height: 620 });
    await expect.poll(() => page.locator('.notice').textContent()).toBe('安装器信息暂不可用，部分设备信息将被隐藏。');
    expect(await page.locator('.platform').textContent()).toBe('Windows');
    expect(await page.locator('.footer-version').textContent()).toBe('v0.1.1');
    expect(await page.locator('.platform').isVisible()).toBe(false);
    const columns = await page.locator('.app-header').evaluate((el) => getComputedStyle(el).gridTemplateColumns.split(' ')[0]);
    expect(columns).toBe('200px');
    await screenshot(page, 'welcome-900');
  });
});

describe('sign-in', () => {
  it('sends the name trimmed and the password unchanged, shows busy, and moves on with the account', async () => {
    const page = await harness.open(withLogin({ hold: true }));
    await toSignIn(page);
    expect(await page.locator('.login .screen-lead').textContent()).toMatch(/^登录 https:\/\/\S+ 后才能继续安装器配置。$/);
    await page.locator('#tovrel-username').fill('  alice  ');
    await page.locator('#tovrel-password').fill(' s3cret pw ');
    await submitButton(page).click();
    await expect.poll(() => submitButton(page).textContent()).toBe('登录中…');
    expect(await submitButton(page).isDisabled()).toBe(true);
    await screenshot(page, 'sign-in-busy');

    await settle(page, 'login_tovrel', {
      resolve: { accountName: ' alice ', userId: 'u-1', quota: 1000, usedQuota: 250, remainingQuota: 750 },
    });
    await expect.poll(() => currentStep(page)).toBe('配置');
    const { calls } = await record(page);
    expect(calls.filter((c) => c.name === 'login_tovrel')).toEqual([
      { name: 'login_tovrel', args: { request: { username: 'alice', password: ' s3cret pw ' } } },
    ]);
    const stored = await page.evaluate(() => [localStorage.length, sessionStorage.length, document.cookie]);
    expect(stored).toEqual([0, 0, '']);
  });

  it('shows the native two-factor message, empties the password and keeps the name', async () => {
    const message = '需要二次验证，请在 Kairn 中确认后重试。';
    const page = await harness.open(withLogin({ reject: { code: 'TWO_FACTOR_REQUIRED', message } }));
    await toSignIn(page);
    await page.locator('#tovrel-username').fill('bob');
    await page.locator('#tovrel-password').fill('pw');
    await submitButton(page).click();
    await expect.poll(() => page.getByRole('alert').textContent()).toBe(message);
    expect(await page.locator('#tovrel-password').inputValue()).toBe('');
    expect(await page.locator('#tovrel-username').inputValue()).toBe('bob');
    expect(await submitButton(page).isDisabled()).toBe(true);
    expect(await currentStep(page)).toBe('Kairn 登录');
    await screenshot(page, 'sign-in-two-factor');
  });

  it('reads a non-JSON rejection as a network failure (Enter submits)', async () => {
    const page = await harness.open(withLogin({ reject: 'socket closed' }, { reject: '{"code":"AUTH_INVALID"}' }));
    await toSignIn(page);
    await page.locator('#tovrel-username').fill('carol');
    await page.locator('#tovrel-password').fill('pw');
    await page.locator('#tovrel-password').press('Enter');
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('无法连接 Kairn，请检查网络后重试。 ');
    await page.locator('#tovrel-password').fill('pw2');
    await submitButton(page).click();
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('Kairn 登录失败，请重试。 ');
    expect((await record(page)).calls.filter((c) => c.name === 'login_tovrel')).toHaveLength(2);
  });

  it('keeps the button disabled for a blank name, and going back shows an empty form again', async () => {
    const page = await harness.open(ok);
    await toSignIn(page);
    await page.locator('#tovrel-username').fill('   ');
    await page.locator('#tovrel-password').fill('pw');
    expect(await submitButton(page).isDisabled()).toBe(true);
    await page.locator('#tovrel-password').press('Enter');
    await page.getByRole('button', { name: '返回' }).click();
    expect(await currentStep(page)).toBe('欢迎');
    await toSignIn(page);
    expect(await page.locator('#tovrel-username').inputValue()).toBe('');
    expect((await record(page)).calls.map((c) => c.name)).toEqual(['get_installer_info']);
  });
});

describe('closing', () => {
  it('destroys the window from the close button and on a system close request', async () => {
    const page = await harness.open(ok);
    await expect.poll(() => page.evaluate(() => (window as any).__fake.closeHandlerCount())).toBe(1);
    await page.getByRole('button', { name: '关闭' }).click();
    await expect.poll(async () => (await record(page)).destroyCalls).toBe(1);
    await page.evaluate(() => (window as any).__fake.requestClose());
    await expect.poll(async () => (await record(page)).destroyCalls).toBe(2);
    expect(await page.getByRole('dialog').count()).toBe(0);
  });

  it('shows the notice when destroying fails, and closes on the next try', async () => {
    const page = await harness.open({ ...ok, destroy: [{ reject: 'window busy' }, {}] });
    await page.getByRole('button', { name: '关闭' }).click();
    await expect.poll(() => page.locator('.notice').textContent()).toBe('无法关闭安装器，请重试。');
    await screenshot(page, 'close-failed');
    await page.getByRole('button', { name: '关闭' }).click();
    await expect.poll(async () => (await record(page)).destroyCalls).toBe(2);
  });
});
