// A scripted stand-in for the object the desktop shell injects before the
// page's scripts run. Installed as an init script; records every call.

export interface Reply {
  resolve?: unknown;
  reject?: unknown;
  delayMs?: number;
  /** Leave the call pending until the test settles it with `settle`. */
  hold?: boolean;
}

export interface Scenario {
  /** Replies per command, used in order; the last one repeats. */
  commands?: Record<string, Reply[]>;
  /** Replies of destroyWindow, in order; the last one repeats. */
  destroy?: Reply[];
  /** Replies of openUrl, in order; the last one repeats (default: opened). */
  open?: Reply[];
}

export interface FakeRecord {
  calls: { name: string; args: unknown }[];
  destroyCalls: number;
  violations: string[];
}

// Runs inside the page: must not refer to anything outside itself.
export function installFakeShell(scenario: Scenario): void {
  type Listener = (payload: unknown) => void;
  const listeners = new Map<string, Set<Listener>>();
  const closeHandlers = new Set<() => void>();
  const held = new Map<string, { resolve: (v: unknown) => void; reject: (v: unknown) => void }[]>();
  const used = new Map<string, number>();
  const record = { calls: [] as { name: string; args: unknown }[], destroyCalls: 0, violations: [] as string[] };

  const nextReply = (key: string, replies: Reply[] | undefined): Reply => {
    if (!replies || replies.length === 0) return { reject: `no reply scripted for ${key}` };
    const index = used.get(key) ?? 0;
    used.set(key, index + 1);
    return replies[Math.min(index, replies.length - 1)];
  };

  const answer = (key: string, reply: Reply): Promise<unknown> =>
    new Promise((resolve, reject) => {
      if (reply.hold) {
        const list = held.get(key) ?? [];
        list.push({ resolve, reject });
        held.set(key, list);
        return;
      }
      const settle = () => ('reject' in reply ? reject(reply.reject) : resolve(reply.resolve));
      if (reply.delayMs) setTimeout(settle, reply.delayMs);
      else settle();
    });

  document.addEventListener('securitypolicyviolation', (event) => {
    record.violations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });

  (window as any).__KINST__ = {
    invoke(name: string, args: object) {
      record.calls.push({ name, args: JSON.parse(JSON.stringify(args)) });
      return answer(name, nextReply(name, scenario.commands?.[name]));
    },
    listen(event: string, handler: Listener) {
      record.calls.push({ name: 'listen', args: event });
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => {
        record.calls.push({ name: 'unlisten', args: event });
        set.delete(handler);
      };
    },
    destroyWindow() {
      record.destroyCalls += 1;
      return answer('destroyWindow', nextReply('destroyWindow', scenario.destroy ?? [{}])) as Promise<void>;
    },
    onCloseRequested(handler: () => void) {
      closeHandlers.add(handler);
      return () => closeHandlers.delete(handler);
    },
    openUrl(url: string) {
      record.calls.push({ name: 'openUrl', args: url });
      return answer('openUrl', nextReply('openUrl', scenario.open ?? [{}])) as Promise<void>;
    },
  };

  (window as any).__fake = {
    record,
    emit(event: string, payload: unknown) {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    },
    requestClose() {
      for (const handler of closeHandlers) handler();
    },
    closeHandlerCount: () => closeHandlers.size,
    listenerCount: (event: string) => listeners.get(event)?.size ?? 0,
    settle(key: string, reply: Reply) {
      const pending = held.get(key)?.shift();
      if (!pending) throw new Error(`nothing held for ${key}`);
      if ('reject' in reply) pending.reject(reply.reject);
      else pending.resolve(reply.resolve);
    },
  };
}
