import type { ComponentType } from 'preact';
import { MODULE_IDS, MODULE_NAMES, PROVIDER_CATALOGUE, type ModuleId } from '../state/catalogue';
import type { DetectionState } from '../state/detection';
import { quotaText } from '../state/quota';
import type { DraftField, WizardAction, WizardState } from '../state/wizard';
import { CONFIGURE, DETECTION, MODULE_TEXT } from '../text';
import { ArrowLeft, Bot, Check, KeyRound, Play, Server, Terminal, User } from './icons';
import { draftComplete } from '../state/start';

const MODULE_ICONS: Record<ModuleId, ComponentType<{ size?: number; 'aria-hidden'?: 'true' }>> = {
  kestrune: Server,
  hermes: Bot,
  codex: Terminal,
};

const DRAFT_FIELDS: { field: DraftField; id: string; label: string }[] = [
  { field: 'providerName', id: 'provider-name', label: CONFIGURE.providerName },
  { field: 'modelId', id: 'provider-model-id', label: CONFIGURE.modelId },
  { field: 'modelName', id: 'provider-model-name', label: CONFIGURE.modelName },
];

/** The first character of a provider's name (a whole code point). */
const swatchLetter = (name: string) => Array.from(name)[0] ?? '';

interface ConfigurePageProps {
  state: WizardState;
  dispatch: (action: WizardAction) => void;
  detection: DetectionState;
  onStart: () => void;
}

export function ConfigurePage({ state, dispatch, detection, onStart }: ConfigurePageProps) {
  const selectedCount = state.selectedModules.length;
  const selectedDraft = state.providerDrafts[state.selectedProvider];
  const canStart = selectedCount > 0 && draftComplete(state) && detection.phase === 'success';
  const showRelogin = state.accountName !== null && (state.quota === null || state.remainingQuota === null);

  return (
    <section class="screen configure" aria-labelledby="configure-title">
      <div class="configure-head">
        <div>
          <p class="kicker">{CONFIGURE.kicker}</p>
          <h1 id="configure-title" class="screen-title">
            {CONFIGURE.title}
          </h1>
          <p class="screen-lead">{CONFIGURE.text}</p>
        </div>
        <div class="account-chip">
          <User size={16} aria-hidden="true" />
          <span class="account-name">{state.accountName}</span>
          <span class="account-quota">{quotaText(state.quota, state.usedQuota, state.remainingQuota)}</span>
          {showRelogin && (
            <button type="button" class="link-button" onClick={() => dispatch({ type: 'go-back' })}>
              {CONFIGURE.relogin}
            </button>
          )}
        </div>
      </div>

      <section class="config-section" aria-labelledby="modules-title">
        <div class="section-head">
          <h2 id="modules-title">{CONFIGURE.modulesTitle}</h2>
          <span class="section-note">
            {selectedCount}
            {CONFIGURE.selectedSuffix}
          </span>
        </div>
        <div class="card-grid">
          {MODULE_IDS.map((id) => {
            const selected = state.selectedModules.includes(id);
            const Icon = MODULE_ICONS[id];
            const text = MODULE_TEXT[id];
            return (
              <label key={id} class={`card module-card${selected ? ' is-selected' : ''}`}>
                <input
                  type="checkbox"
                  class="card-input"
                  checked={selected}
                  aria-label={CONFIGURE.moduleCheckbox + MODULE_NAMES[id]}
                  onChange={() => dispatch({ type: 'toggle-module', moduleId: id })}
                />
                <span class="module-icon">
                  <Icon size={20} aria-hidden="true" />
                </span>
                <span class="module-lines">
                  <span class="module-title">
                    <strong>{MODULE_NAMES[id]}</strong>
                    <span class="tag">{text.tag}</span>
                  </span>
                  <span class="module-description">{text.description}</span>
                  <span class="module-details">{text.details}</span>
                </span>
                <span class="select-box" aria-hidden="true">
                  {selected && <Check size={14} strokeWidth={3} />}
                </span>
              </label>
            );
          })}
        </div>
        {selectedCount === 0 && <p class="error-line">{CONFIGURE.noModule}</p>}
      </section>

      <section class="config-section" aria-labelledby="api-key-title">
        <div class="section-head">
          <KeyRound size={16} aria-hidden="true" />
          <h2 id="api-key-title">{CONFIGURE.apiKeyTitle}</h2>
          <span class="section-note">{CONFIGURE.apiKeyNote}</span>
        </div>
        <label class="field" for="installer-api-key">
          <span class="field-label">{CONFIGURE.apiKeyLabel}</span>
          <input
            id="installer-api-key"
            type="password"
            autoComplete="off"
            spellcheck={false}
            placeholder={CONFIGURE.apiKeyPlaceholder}
            value={state.apiKey}
            onInput={(event) => dispatch({ type: 'set-api-key', apiKey: event.currentTarget.value })}
          />
        </label>
        <p class="field-help">{CONFIGURE.apiKeyHelp}</p>
        {state.apiKey.trim() === '' && <p class="field-warning">{CONFIGURE.apiKeyEmpty}</p>}
      </section>

      <section class="config-section" aria-labelledby="model-title">
        <div class="section-head">
          <h2 id="model-title">{CONFIGURE.modelTitle}</h2>
          <span class="section-note">{CONFIGURE.modelNote}</span>
        </div>
        <div class="card-grid" role="radiogroup" aria-labelledby="model-title">
          {PROVIDER_CATALOGUE.map(({ providerId, accent, recommended }) => {
            const draft = state.providerDrafts[providerId];
            const selected = state.selectedProvider === providerId;
            return (
              <label key={providerId} class={`card provider-card accent-${accent}${selected ? ' is-selected' : ''}`}>
                <input
                  type="radio"
                  name="provider"
                  class="card-input"
                  checked={selected}
                  aria-label={CONFIGURE.providerRadio + draft.providerName}
                  onChange={() => dispatch({ type: 'select-provider', providerId })}
                />
                <span class="swatch" aria-hidden="true">
                  {swatchLetter(draft.providerName)}
                </span>
                <span class="provider-lines">
                  <strong>{draft.providerName}</strong>
                  <span>{draft.modelName}</span>
                </span>
                {recommended && <span class="tag tag-recommended">{CONFIGURE.recommended}</span>}
              </label>
            );
          })}
        </div>
        {selectedDraft && (
          <div class="card draft-editor" role="group" aria-label={CONFIGURE.editorLabel}>
            {DRAFT_FIELDS.map(({ field, id, label }) => (
              <label key={id} class="field" for={id}>
                <span class="field-label">{label}</span>
                <input
                  id={id}
                  type="text"
                  spellcheck={false}
                  value={selectedDraft[field]}
                  onInput={(event) =>
                    dispatch({ type: 'set-provider-draft', providerId: state.selectedProvider, field, value: event.currentTarget.value })
                  }
                />
              </label>
            ))}
          </div>
        )}
      </section>

      {detection.phase === 'loading' && <p class="detection-line">{DETECTION.loading}</p>}
      {detection.phase === 'error' && (
        <p class="error-line detection-line" role="alert">
          {DETECTION.errorPrefix}
          {detection.message}
        </p>
      )}

      <div class="screen-actions">
        <button type="button" class="button" onClick={() => dispatch({ type: 'go-back' })}>
          <ArrowLeft size={16} aria-hidden="true" />
          {CONFIGURE.back}
        </button>
        <button type="button" class="button button-primary" disabled={!canStart} onClick={onStart}>
          <Play size={16} aria-hidden="true" />
          {CONFIGURE.start}
        </button>
      </div>
    </section>
  );
}
