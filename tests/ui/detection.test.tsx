import { act, render, waitFor } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import { useDetection, type Detection } from '../../ui/src/hooks/useDetection';
import type { ModuleId } from '../../ui/src/state/catalogue';
import { buildDetectorRequest } from '../../ui/src/state/detection';
import { quotaText } from '../../ui/src/state/quota';

describe('detector request', () => {
  it.each<[ModuleId[], unknown[]]>([
    [['kestrune', 'hermes', 'codex'], [{ id: 'kestrune', port: 18789 }, { id: 'hermes', port: 18790 }]],
    [['hermes', 'kestrune'], [{ id: 'kestrune', port: 18789 }, { id: 'hermes', port: 18790 }]],
    [['codex'], []],
    [['codex', 'hermes'], [{ id: 'hermes', port: 18790 }]],
    [[], []],
  ])('%j', (selected, ports) => {
    const request = buildDetectorRequest(selected);
    expect(request).toEqual({
      schemaVersion: 1,
      toolIds: ['node', 'npm', 'git'],
      portTargets: ports,
      networkTargets: [],
      directoryTargetIds: ['user-config-root', 'executable-parent'],
    });
    expect(Object.keys(request)).toEqual(['schemaVersion', 'toolIds', 'portTargets', 'networkTargets', 'directoryTargetIds']);
  });
});

describe('quota text', () => {
  it.each<[number | null, number | null, number | null, string]>([
    [1000, 250, null, '剩余 750 / 总额 1,000'],
    [1234567, 0, 7654321, '剩余 7,654,321 / 总额 1,234,567'],
    [100, 250, null, '已登录，余额读取失败'],
    [null, 250, 10, '已登录，余额读取失败'],
    [1000, null, null, '已登录，余额读取失败'],
    [0, 0, null, '剩余 0 / 总额 0'],
  ])('quota %s used %s remaining %s', (quota, used, remaining, text) => {
    expect(quotaText(quota, used, remaining)).toBe(text);
  });
});

// A shell whose detect_environment calls stay open until the test settles them.
function detectorShell() {
  const calls: { request: unknown; resolve: (v: unknown) => void; reject: (v: unknown) => void }[] = [];
  window.__KINST__ = {
    invoke: (_name, args) =>
      new Promise((resolve, reject) => calls.push({ request: (args as { request: unknown }).request, resolve, reject })),
    listen: () => () => {},
    destroyWindow: async () => {},
    onCloseRequested: () => () => {},
    openUrl: async () => {},
  };
  return calls;
}

function mount(active: boolean, selected: ModuleId[]) {
  const seen: { current: Detection | null } = { current: null };
  function Probe(props: { active: boolean; selected: ModuleId[] }) {
    seen.current = useDetection(props.active, props.selected);
    return null;
  }
  const view = render(<Probe active={active} selected={selected} />);
  return {
    seen,
    rerender: (a: boolean, s: ModuleId[]) => view.rerender(<Probe active={a} selected={s} />),
  };
}

// Lets answers arrive and the renders they cause run.
const flush = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 10)));
// The bridge loads its command part on first use: wait for the calls to arrive.
const callsMade = (calls: unknown[], n: number) => waitFor(() => expect(calls).toHaveLength(n));
const REPORT = { schemaVersion: 1, tools: [] };

describe('detection state', () => {
  it('is idle while inactive and calls nothing', async () => {
    const calls = detectorShell();
    const { seen } = mount(false, ['kestrune']);
    await flush();
    expect(seen.current?.state).toEqual({ phase: 'idle' });
    expect(calls).toHaveLength(0);
  });

  it('drops the answer of a call overtaken by a newer request', async () => {
    const calls = detectorShell();
    const { seen, rerender } = mount(true, ['kestrune', 'hermes']);
    await callsMade(calls, 1);
    rerender(true, ['kestrune']);
    await callsMade(calls, 2);
    expect(calls.map((c) => (c.request as { portTargets: unknown[] }).portTargets.length)).toEqual([2, 1]);
    calls[0].resolve({ stale: true });
    await flush();
    expect(seen.current?.state.phase).toBe('loading');
    calls[1].resolve(REPORT);
    await flush();
    expect(seen.current?.state).toEqual({ phase: 'success', report: REPORT });
  });

  it('shows the fixed failure text, and a retry loads again', async () => {
    const calls = detectorShell();
    const { seen } = mount(true, ['codex']);
    await callsMade(calls, 1);
    calls[0].reject({ code: 'INVALID_DETECTOR_REQUEST', message: 'schemaVersion must be 1' });
    await flush();
    expect(seen.current?.state).toEqual({ phase: 'error', message: '环境检测暂时不可用，请重试。' });
    let attempt = 0;
    act(() => {
      attempt = seen.current!.retry();
    });
    expect(attempt).toBe(1);
    expect(seen.current?.state.phase).toBe('loading');
    await callsMade(calls, 2);
    calls[1].resolve(REPORT);
    await flush();
    expect(seen.current).toMatchObject({ attempt: 1, state: { phase: 'success' } });
  });

  it('on return with the same selection shows the stored outcome at once and calls again', async () => {
    const calls = detectorShell();
    const { seen, rerender } = mount(true, ['codex']);
    await callsMade(calls, 1);
    calls[0].resolve(REPORT);
    await flush();
    rerender(false, ['codex']);
    await flush();
    expect(seen.current?.state).toEqual({ phase: 'idle' });
    rerender(true, ['codex']);
    expect(seen.current?.state.phase).toBe('success');
    await callsMade(calls, 2);
    calls[1].reject('boom');
    await flush();
    expect(seen.current?.state.phase).toBe('error');
  });

  it('drops the answer of a call cancelled by leaving', async () => {
    const calls = detectorShell();
    const { seen, rerender } = mount(true, ['codex']);
    await callsMade(calls, 1);
    rerender(false, ['codex']);
    await flush();
    calls[0].resolve(REPORT);
    await flush();
    rerender(true, ['codex']);
    expect(seen.current?.state.phase).toBe('loading');
  });
});
