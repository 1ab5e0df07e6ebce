import type { CodexDesktopResult } from '../bridge';
import { desktopText } from '../state/run-text';
import { DESKTOP } from '../text';
import { RefreshCw } from './icons';

export interface DesktopActions {
  retrying: boolean;
  retry: () => void;
  openStore: (storeUri: string) => void;
}

const needsUser = (desktop: CodexDesktopResult) => desktop.status === 'needs-user-action';

/** The Store and retry buttons of a Codex desktop that is not installed yet. */
export function DesktopButtons({ desktop, actions }: { desktop: CodexDesktopResult; actions: DesktopActions }) {
  const storeUri = typeof desktop.storeUri === 'string' && desktop.storeUri ? desktop.storeUri : null;
  return (
    <>
      {needsUser(desktop) && storeUri && (
        <button type="button" class="button" onClick={() => actions.openStore(storeUri)}>
          {DESKTOP.openStore}
        </button>
      )}
      {(desktop.status === 'failed' || needsUser(desktop)) && (
        <button type="button" class="button" disabled={actions.retrying} onClick={actions.retry}>
          <RefreshCw size={16} aria-hidden="true" />
          {actions.retrying ? DESKTOP.retrying : DESKTOP.retry}
        </button>
      )}
    </>
  );
}

/** The desktop part inside the Codex card of the installation page. */
export function DesktopBlock({ title, desktop, actions }: { title: string; desktop: CodexDesktopResult; actions: DesktopActions }) {
  return (
    <div class={`desktop-block desktop-${desktop.status === 'failed' ? 'failed' : needsUser(desktop) ? 'warning' : 'ok'}`} role="status">
      <strong>{title}</strong>
      <span>{desktopText(desktop)}</span>
      <div class="row-actions">
        <DesktopButtons desktop={desktop} actions={actions} />
      </div>
    </div>
  );
}
