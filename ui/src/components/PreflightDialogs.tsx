import type { ModuleId } from '../state/catalogue';
import {
  blockedModules,
  currentDependency,
  DEPENDENCY_NAMES,
  groupBlockers,
  neededDependencies,
  repairButtonLabel,
  skipButtonLabel,
} from '../state/preflight';
import { PORT_DECISION, PREFLIGHT } from '../text';
import { Dialog } from './Dialog';
import { Download, RefreshCw, TriangleAlert, Wrench } from './icons';
import type { Preflight } from '../hooks/usePreflight';

// The blockers found before an installation, and what the user can do about
// them. It has no keyboard shortcut: closing it is a choice among its buttons.
export function PreflightDialog({ preflight, selectedModules }: { preflight: Preflight; selectedModules: readonly ModuleId[] }) {
  const { shown, repairState, repairError } = preflight;
  const needed = neededDependencies(shown);
  const current = currentDependency(preflight.repairDependency, needed);
  const blocked = blockedModules(shown);
  const busy = repairState === 'installing' || repairState === 'rechecking';
  const canSkip = selectedModules.some((id) => !blocked.includes(id));

  return (
    <Dialog
      title={PREFLIGHT.title}
      icon={<TriangleAlert size={18} class="dialog-icon-warning" aria-hidden="true" />}
      actions={
        <>
          <button type="button" class="button" onClick={preflight.back}>
            {PREFLIGHT.back}
          </button>
          <button type="button" class="button" onClick={preflight.redetect}>
            <RefreshCw size={16} aria-hidden="true" />
            {PREFLIGHT.redetect}
          </button>
          {current && (
            <button type="button" class="button button-primary" disabled={busy} onClick={preflight.repair}>
              <Wrench size={16} aria-hidden="true" />
              {repairButtonLabel(repairState, current, needed, shown)}
            </button>
          )}
          {repairState === 'error' && current && (
            <button type="button" class="button" onClick={preflight.openDownload}>
              <Download size={16} aria-hidden="true" />
              {PREFLIGHT.download(DEPENDENCY_NAMES[current])}
            </button>
          )}
          {canSkip && (
            <button type="button" class="button" onClick={preflight.skip}>
              {skipButtonLabel(shown)}
            </button>
          )}
        </>
      }
    >
      <p>{PREFLIGHT.intro}</p>
      <ul class="blocker-rows">
        {groupBlockers(shown).map((row) => (
          <li key={row.subject + row.detail}>
            <strong>{row.subject}</strong>
            <span>{row.detail}</span>
            <span class="blocker-modules">
              {PREFLIGHT.affects}
              {row.modules.join('、')}
            </span>
          </li>
        ))}
      </ul>
      <p class="dialog-note">{canSkip ? PREFLIGHT.someBlocked : PREFLIGHT.allBlocked}</p>
      {needed.length > 0 && <p class="dialog-note">{PREFLIGHT.permissionNote}</p>}
      {shown.some((b) => b.subject === PREFLIGHT.windowsSubject) && <p class="dialog-note">{PREFLIGHT.windowsNote}</p>}
      {needed.length > 0 && repairError && (
        <p class="error-line" role="alert">
          {repairError}
        </p>
      )}
      {repairState === 'error' && current && <p class="dialog-note">{PREFLIGHT.manualNote}</p>}
      {busy && (
        <p class="dialog-note" role="status">
          {PREFLIGHT.waitingNote}
        </p>
      )}
    </Dialog>
  );
}

export function PortDecisionDialog({ preflight }: { preflight: Preflight }) {
  return (
    <Dialog
      title={PORT_DECISION.title}
      onClose={preflight.closePortDecision}
      actions={
        <>
          <button type="button" class="button" onClick={preflight.cancelPortDecision}>
            {PORT_DECISION.cancel}
          </button>
          <button type="button" class="button button-primary" onClick={preflight.proceedPortDecision}>
            {PORT_DECISION.proceed}
          </button>
        </>
      }
    >
      <p>{PORT_DECISION.text}</p>
      <p class="dialog-note">{PORT_DECISION.note}</p>
    </Dialog>
  );
}
