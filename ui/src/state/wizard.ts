// The wizard's one state record and the reducer that changes it. Values that
// live beside the reducer (installer information, notice, dialogs) are held by
// the components that own them.

import { DEFAULT_PROVIDER, MODULE_IDS, PROVIDER_CATALOGUE, type ModuleId, type ProviderDraft } from './catalogue';

export type Step = 'welcome' | 'login' | 'configure' | 'install' | 'complete';

export const STEPS: readonly Step[] = ['welcome', 'login', 'configure', 'install', 'complete'];

export type RealInstallStatus = 'idle' | 'running' | 'success' | 'failed';

export type DraftField = 'providerName' | 'modelId' | 'modelName';

export interface AccountRecord {
  accountName: string;
  quota: number | null;
  usedQuota: number | null;
  remainingQuota: number | null;
}

export interface WizardState {
  step: Step;
  selectedModules: ModuleId[];
  selectedProvider: string;
  providerDrafts: Record<string, ProviderDraft>;
  accountName: string | null;
  quota: number | null;
  usedQuota: number | null;
  remainingQuota: number | null;
  apiKey: string;
  realInstallStatus: RealInstallStatus;
  realInstallError: string | null;
}

export type WizardAction =
  | { type: 'toggle-module'; moduleId: ModuleId }
  | { type: 'login-succeeded'; account: AccountRecord }
  | { type: 'set-api-key'; apiKey: string }
  | { type: 'set-provider-draft'; providerId: string; field: DraftField; value: string }
  | { type: 'select-provider'; providerId: string }
  | { type: 'real-install-started' }
  | { type: 'real-install-failed'; message: string }
  | { type: 'real-install-succeeded' }
  | { type: 'go-next' }
  | { type: 'go-back' };

export function initialWizardState(): WizardState {
  const providerDrafts: Record<string, ProviderDraft> = {};
  for (const { providerId, providerName, modelId, modelName } of PROVIDER_CATALOGUE) {
    providerDrafts[providerId] = { providerId, providerName, modelId, modelName };
  }
  return {
    step: 'welcome',
    selectedModules: [...MODULE_IDS],
    selectedProvider: DEFAULT_PROVIDER,
    providerDrafts,
    accountName: null,
    quota: null,
    usedQuota: null,
    remainingQuota: null,
    apiKey: '',
    realInstallStatus: 'idle',
    realInstallError: null,
  };
}

function moveStep(step: Step, by: 1 | -1): Step {
  const index = Math.min(STEPS.length - 1, Math.max(0, STEPS.indexOf(step) + by));
  return STEPS[index];
}

export function wizardReducer(state: WizardState, action: WizardAction): WizardState {
  switch (action.type) {
    case 'toggle-module':
      return {
        ...state,
        selectedModules: state.selectedModules.includes(action.moduleId)
          ? state.selectedModules.filter((id) => id !== action.moduleId)
          : [...state.selectedModules, action.moduleId],
      };
    case 'login-succeeded': {
      const { accountName, quota, usedQuota, remainingQuota } = action.account;
      return { ...state, accountName, quota, usedQuota, remainingQuota, step: 'configure' };
    }
    case 'set-api-key':
      return { ...state, apiKey: action.apiKey };
    case 'set-provider-draft': {
      const draft = state.providerDrafts[action.providerId];
      if (!draft) return state;
      return {
        ...state,
        providerDrafts: { ...state.providerDrafts, [action.providerId]: { ...draft, [action.field]: action.value } },
      };
    }
    case 'select-provider':
      return { ...state, selectedProvider: action.providerId };
    case 'real-install-started':
      return { ...state, step: 'install', realInstallStatus: 'running', realInstallError: null };
    case 'real-install-failed':
      return { ...state, step: 'install', realInstallStatus: 'failed', realInstallError: action.message };
    case 'real-install-succeeded':
      return { ...state, step: 'complete', realInstallStatus: 'success', realInstallError: null };
    case 'go-next':
      return { ...state, step: moveStep(state.step, 1) };
    case 'go-back':
      return { ...state, step: moveStep(state.step, -1) };
  }
}
