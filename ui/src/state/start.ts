// When an installation may start, and the record each installer command is
// sent: both read only the wizard state.

import type { InstallRequest } from '../bridge';
import { ACCOUNT_BASE_URL } from '../text';
import type { ModuleId } from './catalogue';
import type { WizardState } from './wizard';

export function draftComplete(state: WizardState): boolean {
  const draft = state.providerDrafts[state.selectedProvider];
  return !!draft && [draft.providerName, draft.modelId, draft.modelName].every((v) => v.trim() !== '');
}

/** Whether a run may start now: none under way, a complete draft and something to install. */
export function runStartable(state: WizardState): boolean {
  return state.realInstallStatus !== 'running' && draftComplete(state) && state.selectedModules.length > 0;
}

/** The record every installer command receives, built when its operation starts. */
export function installRequest(state: WizardState, moduleId: ModuleId, allowOverwrite: boolean): InstallRequest {
  const draft = state.providerDrafts[state.selectedProvider];
  return {
    moduleId,
    apiKey: state.apiKey,
    modelId: draft?.modelId.trim() ?? '',
    modelName: draft?.modelName.trim() ?? '',
    baseUrl: `${ACCOUNT_BASE_URL}/v1`,
    allowOverwrite,
  };
}
