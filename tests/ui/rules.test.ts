import { describe, expect, it } from 'vitest';
import { accountFromAnswer, quotaFigure, signIn, toAuthError, TovrelAuthError } from '../../ui/src/login/client';
import { errorCode, errorText } from '../../ui/src/state/errors';
import { readInstallerInfo } from '../../ui/src/state/installer-info';

const UNREACHABLE = '无法连接 Kairn，请检查网络后重试。 ';
const NO_MESSAGE = 'Kairn 登录失败，请重试。 ';
const INCOMPLETE = 'Kairn 返回的账户信息不完整，请稍后重试。 ';

describe('reading a command failure', () => {
  it.each([
    ['text', '  no such command  ', 'no such command', null],
    ['blank text', '   ', null, null],
    ['object', { code: 'TOOL_MISSING', message: ' npm 缺失 ' }, 'npm 缺失', 'TOOL_MISSING'],
    ['object with a blank message', { code: 'X', message: ' ' }, null, 'X'],
    ['numeric code', { code: 7 }, null, '7'],
    ['null', null, null, null],
    ['number', 42, null, null],
  ])('%s', (_name, failure, text, code) => {
    expect(errorText(failure)).toBe(text);
    expect(errorCode(failure)).toBe(code);
  });
});

describe('quota figures', () => {
  it.each([
    [0, 0],
    [1000, 1000],
    [9007199254740991, 9007199254740991],
    [9007199254740992, null],
    [-1, null],
    [1.5, null],
    ['100', null],
    [null, null],
    [Number.NaN, null],
    [Number.POSITIVE_INFINITY, null],
  ])('%s gives %s', (value, expected) => {
    expect(quotaFigure(value)).toBe(expected);
  });
});

describe('account from the sign-in answer', () => {
  it('trims the name, keeps valid figures and drops userId', () => {
    const account = accountFromAnswer({ accountName: '  ann  ', userId: 'u1', quota: -1, usedQuota: 1.5, remainingQuota: 12 });
    expect(account).toEqual({ accountName: 'ann', quota: null, usedQuota: null, remainingQuota: 12 });
  });

  it.each([[{ accountName: '   ' }], [{ accountName: null }], [{}], [null], ['ann']])('%j is incomplete', (answer) => {
    expect(() => accountFromAnswer(answer)).toThrow(new TovrelAuthError('AUTH_RESPONSE_INVALID', INCOMPLETE));
  });
});

describe('sign-in failure normalisation', () => {
  it.each([
    ['a login error object', { code: 'TWO_FACTOR_REQUIRED', message: '需要二次验证' }, 'TWO_FACTOR_REQUIRED', '需要二次验证'],
    ['a login code without message', { code: 'AUTH_INVALID' }, 'AUTH_INVALID', NO_MESSAGE],
    ['a JSON text of a login error', '{"code":"AUTH_INVALID","message":"密码错误"}', 'AUTH_INVALID', '密码错误'],
    ['a JSON text nested in a message', { code: 'OTHER', message: '{"code":"NETWORK_ERROR","message":"超时"}' }, 'NETWORK_ERROR', '超时'],
    ['a text that is not JSON', 'connection refused', 'NETWORK_ERROR', UNREACHABLE],
    ['another code with a plain message', { code: 'OTHER', message: 'boom' }, 'NETWORK_ERROR', UNREACHABLE],
    ['another code without message', { code: 'OTHER' }, 'NETWORK_ERROR', UNREACHABLE],
    ['JSON that is a number', '42', 'NETWORK_ERROR', UNREACHABLE],
    ['undefined', undefined, 'NETWORK_ERROR', UNREACHABLE],
    ['an Error of the page', new Error('x'), 'NETWORK_ERROR', UNREACHABLE],
  ])('%s', (_name, failure, code, message) => {
    const error = toAuthError(failure);
    expect([error.code, error.message]).toEqual([code, message]);
  });

  it('passes a sign-in error of the page through unchanged', () => {
    const own = new TovrelAuthError('AUTH_RESPONSE_INVALID', INCOMPLETE);
    expect(toAuthError(own)).toBe(own);
  });
});

describe('sign-in client', () => {
  it('sends the name trimmed and the password unchanged', async () => {
    const calls: unknown[] = [];
    const account = await signIn('  ann ', ' p w ', async (request) => {
      calls.push(request);
      return { accountName: 'ann', userId: 9, quota: 5, usedQuota: 2, remainingQuota: 3 };
    });
    expect(calls).toEqual([{ username: 'ann', password: ' p w ' }]);
    expect(account).toEqual({ accountName: 'ann', quota: 5, usedQuota: 2, remainingQuota: 3 });
  });

  it.each([
    ['  ', 'pw'],
    ['ann', ''],
  ])('refuses %j / %j without calling the shell', async (name, password) => {
    let called = false;
    const attempt = signIn(name, password, async () => {
      called = true;
    });
    await expect(attempt).rejects.toMatchObject({ code: 'INVALID_INPUT', message: '请输入账号和密码。' });
    expect(called).toBe(false);
  });

  it('turns a rejection and an incomplete answer into sign-in errors', async () => {
    await expect(signIn('a', 'b', () => Promise.reject('{"code":"AUTH_INVALID","message":"错"}'))).rejects.toMatchObject({
      code: 'AUTH_INVALID',
      message: '错',
    });
    await expect(signIn('a', 'b', async () => ({ accountName: ' ' }))).rejects.toMatchObject({
      code: 'AUTH_RESPONSE_INVALID',
      message: INCOMPLETE,
    });
  });
});

describe('installer information', () => {
  it('takes a full record and refuses anything else', () => {
    expect(readInstallerInfo({ name: 'N', version: '1', platform: 'Windows 11', extra: 1 })).toEqual({
      name: 'N',
      version: '1',
      platform: 'Windows 11',
    });
    expect(readInstallerInfo({ name: 'N', version: 1, platform: 'x' })).toBeNull();
    expect(readInstallerInfo('Windows')).toBeNull();
  });
});
