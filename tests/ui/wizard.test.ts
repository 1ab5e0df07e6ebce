import { describe, expect, it } from 'vitest';
import { initialWizardState, wizardReducer, type WizardAction, type WizardState } from '../../ui/src/state/wizard';

const run = (actions: WizardAction[], from: Partial<WizardState> = {}) =>
  actions.reduce(wizardReducer, { ...initialWizardState(), ...from });

describe('wizard reducer', () => {
  it('starts on the welcome step with all modules, openai and nothing signed in', () => {
    const state = initialWizardState();
    expect(state).toMatchObject({
      step: 'welcome',
      selectedModules: ['kestrune', 'hermes', 'codex'],
      selectedProvider: 'openai',
      accountName: null,
      quota: null,
      apiKey: '',
      realInstallStatus: 'idle',
      realInstallError: null,
    });
    expect(Object.keys(state.providerDrafts)).toEqual(['anthropic', 'openai', 'gemini', 'minimax', 'kimi', 'deepseek', 'zhipu']);
  });

  it('appends a module ticked again at the end: that is the install order', () => {
    const toggle = { type: 'toggle-module', moduleId: 'hermes' } as const;
    expect(run([toggle]).selectedModules).toEqual(['kestrune', 'codex']);
    expect(run([toggle, toggle]).selectedModules).toEqual(['kestrune', 'codex', 'hermes']);
  });

  it.each([
    ['go-back on welcome', 'welcome', 'go-back', 'welcome'],
    ['go-next on welcome', 'welcome', 'go-next', 'login'],
    ['go-back on login', 'login', 'go-back', 'welcome'],
    ['go-back on configure', 'configure', 'go-back', 'login'],
    ['go-next on complete', 'complete', 'go-next', 'complete'],
  ] as const)('%s', (_name, step, type, expected) => {
    expect(run([{ type }], { step }).step).toBe(expected);
  });

  it('login-succeeded copies the account and moves to configure', () => {
    const state = run(
      [{ type: 'login-succeeded', account: { accountName: 'ann', quota: 10, usedQuota: 4, remainingQuota: null } }],
      { step: 'login' },
    );
    expect(state).toMatchObject({ step: 'configure', accountName: 'ann', quota: 10, usedQuota: 4, remainingQuota: null });
  });

  it('edits one field of one draft and keeps the others', () => {
    const before = initialWizardState();
    const after = wizardReducer(before, { type: 'set-provider-draft', providerId: 'deepseek', field: 'providerName', value: 'Zed' });
    expect(after.providerDrafts.deepseek).toEqual({ ...before.providerDrafts.deepseek, providerName: 'Zed' });
    expect(after.providerDrafts.openai).toEqual(before.providerDrafts.openai);
    expect(before.providerDrafts.deepseek.providerName).toBe('DeepSeek');
    expect(wizardReducer(after, { type: 'select-provider', providerId: 'kimi' }).selectedProvider).toBe('kimi');
  });

  it('keeps the API key exactly as typed', () => {
    expect(run([{ type: 'set-api-key', apiKey: '  sk-1 ' }]).apiKey).toBe('  sk-1 ');
  });

  it('walks the installation states', () => {
    const started = run([{ type: 'real-install-started' }], { step: 'configure', realInstallError: 'old' });
    expect(started).toMatchObject({ step: 'install', realInstallStatus: 'running', realInstallError: null });
    const failed = wizardReducer(started, { type: 'real-install-failed', message: 'boom' });
    expect(failed).toMatchObject({ step: 'install', realInstallStatus: 'failed', realInstallError: 'boom' });
    const done = wizardReducer(failed, { type: 'real-install-succeeded' });
    expect(done).toMatchObject({ step: 'complete', realInstallStatus: 'success', realInstallError: null });
  });
});
