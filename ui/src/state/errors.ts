// Reading a command failure: the shell rejects with the command's JSON error
// value (an object with code and message) or with a plain text of its own.

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

export function errorText(failure: unknown): string | null {
  if (typeof failure === 'string') return failure.trim() || null;
  if (isObject(failure) && typeof failure.message === 'string') return failure.message.trim() || null;
  return null;
}

export function errorCode(failure: unknown): string | null {
  if (!isObject(failure) || failure.code === undefined || failure.code === null) return null;
  return String(failure.code);
}
