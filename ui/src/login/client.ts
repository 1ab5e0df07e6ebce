// The sign-in client: one sign-in call, the account record it yields, and the
// one rule that turns any failure into a message for the form.

import { loginTovrel, type TovrelLoginRequest } from '../bridge';
import type { AccountRecord } from '../state/wizard';
import { LOGIN_ERRORS } from '../text';

export const TOVREL_LOGIN_ERROR_CODES = [
  'INVALID_INPUT',
  'AUTH_INVALID',
  'TWO_FACTOR_REQUIRED',
  'NETWORK_ERROR',
  'AUTH_RESPONSE_INVALID',
] as const;

export type TovrelLoginErrorCode = (typeof TOVREL_LOGIN_ERROR_CODES)[number];

export class TovrelAuthError extends Error {
  readonly code: TovrelLoginErrorCode;
  constructor(code: TovrelLoginErrorCode, message: string) {
    super(message);
    this.name = 'TovrelAuthError';
    this.code = code;
  }
}

type Login = (request: TovrelLoginRequest) => Promise<unknown>;

/** A quota figure counts only as a whole number in 0 ..= 2^53 - 1. */
export function quotaFigure(value: unknown): number | null {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0 ? Math.abs(value) : null;
}

export function accountFromAnswer(answer: unknown): AccountRecord {
  const record = typeof answer === 'object' && answer !== null ? (answer as Record<string, unknown>) : {};
  const name = typeof record.accountName === 'string' ? record.accountName.trim() : '';
  if (!name) throw new TovrelAuthError('AUTH_RESPONSE_INVALID', LOGIN_ERRORS.incompleteAccount);
  return {
    accountName: name,
    quota: quotaFigure(record.quota),
    usedQuota: quotaFigure(record.usedQuota),
    remainingQuota: quotaFigure(record.remainingQuota),
  };
}

function isLoginCode(code: string): code is TovrelLoginErrorCode {
  return (TOVREL_LOGIN_ERROR_CODES as readonly string[]).includes(code);
}

function asText(value: unknown): string {
  if (value === undefined || value === null) return '';
  return typeof value === 'string' ? value : String(value);
}

// Native failures arrive as objects, as JSON texts of objects, or as objects
// whose message is itself such a text; anything unreadable gives null.
function readFailure(failure: unknown): TovrelAuthError | null {
  if (failure instanceof TovrelAuthError) return failure;
  if (typeof failure === 'string') {
    let parsed: unknown;
    try {
      parsed = JSON.parse(failure);
    } catch {
      return null;
    }
    return readFailure(parsed);
  }
  if (typeof failure !== 'object' || failure === null) return null;
  const record = failure as Record<string, unknown>;
  const code = asText(record.code);
  const message = asText(record.message);
  if (isLoginCode(code)) return new TovrelAuthError(code, message || LOGIN_ERRORS.failedNoMessage);
  return message ? readFailure(message) : null;
}

export function toAuthError(failure: unknown): TovrelAuthError {
  return readFailure(failure) ?? new TovrelAuthError('NETWORK_ERROR', LOGIN_ERRORS.unreachable);
}

export async function signIn(username: string, password: string, login: Login = loginTovrel): Promise<AccountRecord> {
  const name = username.trim();
  if (!name || !password) throw new TovrelAuthError('INVALID_INPUT', LOGIN_ERRORS.invalidInput);
  try {
    const answer = await login({ username: name, password });
    return accountFromAnswer(answer);
  } catch (failure) {
    throw toAuthError(failure);
  }
}
