// The modules the wizard installs and the model providers it offers.

import type { ModuleId } from '../bridge';

export type { ModuleId };

export const MODULE_IDS: readonly ModuleId[] = ['kestrune', 'hermes', 'codex'];

export const MODULE_NAMES: Record<ModuleId, string> = {
  kestrune: 'Kestrune',
  hermes: 'Hermes',
  codex: 'Codex CLI',
};

export type ProviderAccent = 'coral' | 'green' | 'blue' | 'mint' | 'violet' | 'cyan' | 'amber';

export interface ProviderDraft {
  providerId: string;
  providerName: string;
  modelId: string;
  modelName: string;
}

export interface ProviderEntry extends ProviderDraft {
  accent: ProviderAccent;
  recommended: boolean;
}

export const PROVIDER_CATALOGUE: readonly ProviderEntry[] = [
  { providerId: 'anthropic', providerName: 'Anthropic', modelId: 'claude-fable-5', modelName: 'Claude Fable 5', accent: 'coral', recommended: false },
  { providerId: 'openai', providerName: 'OpenAI', modelId: 'gpt-5.6-sol', modelName: 'GPT-5.6 Sol', accent: 'green', recommended: true },
  { providerId: 'gemini', providerName: 'Gemini', modelId: 'gemini-3.5-flash', modelName: 'Gemini 3.5 Flash', accent: 'blue', recommended: false },
  { providerId: 'minimax', providerName: 'MiniMax', modelId: 'minimax', modelName: 'MiniMax M3', accent: 'mint', recommended: false },
  { providerId: 'kimi', providerName: 'Kimi', modelId: 'kimi-k3', modelName: 'Kimi K3', accent: 'violet', recommended: false },
  { providerId: 'deepseek', providerName: 'DeepSeek', modelId: 'deepseek', modelName: 'DeepSeek V4 Pro', accent: 'cyan', recommended: false },
  { providerId: 'zhipu', providerName: '智谱', modelId: 'glm-5.2', modelName: 'GLM-5.2', accent: 'amber', recommended: true },
];

export const DEFAULT_PROVIDER = 'openai';
