import { useEffect, useLayoutEffect, useReducer, useRef, useState } from 'preact/hooks';
import { destroyWindow, getInstallerInfo, onCloseRequested } from '../bridge';
import type { ModuleId } from '../state/catalogue';
import type { InstallerInfo } from '../bridge';
import { FALLBACK_INFO, PENDING_INFO, readInstallerInfo } from '../state/installer-info';
import { initialWizardState, wizardReducer, type WizardState } from '../state/wizard';
import { APP, CLOSING, INSTALLER_INFO } from '../text';
import { ConfigurePage } from './ConfigurePage';
import { Dialog } from './Dialog';
import { openStore } from './followUp';
import { InstallPage } from './InstallPage';
import { X } from './icons';
import { LoginPage } from './LoginPage';
import { PortDecisionDialog, PreflightDialog } from './PreflightDialogs';
import { ResultPage } from './ResultPage';
import { StepRail } from './StepRail';
import { useDetection } from '../hooks/useDetection';
import { useInstallRun } from '../hooks/useInstallRun';
import { usePreflight } from '../hooks/usePreflight';
import { runStartable } from '../state/start';
import { WelcomePage } from './WelcomePage';

interface AppProps {
  /** Where the wizard starts; the page itself always starts afresh. */
  initialState?: WizardState;
}

export function App({ initialState }: AppProps) {
  const [state, dispatch] = useReducer(wizardReducer, initialState, (given) => given ?? initialWizardState());
  const [info, setInfo] = useState<InstallerInfo>(PENDING_INFO);
  const [notice, setNotice] = useState<string | null>(null);
  const [confirmingClose, setConfirmingClose] = useState(false);
  const exitConfirmed = useRef(false);

  // The close-request handler is registered once; it must see the latest run status.
  const running = state.realInstallStatus === 'running';
  const runningRef = useRef(running);
  runningRef.current = running;

  const destroy = () =>
    destroyWindow().catch(() => {
      exitConfirmed.current = false;
      setConfirmingClose(false);
      setNotice(CLOSING.failedNotice);
    });

  // The environment report is kept while the configure and installation pages show.
  const detection = useDetection(state.step === 'configure' || state.step === 'install', state.selectedModules);

  const install = useInstallRun(state, dispatch);

  // Hand-over from the configure step, with the modules the preflight dialog's
  // skip left out.
  const startInstallationRun = (skipped: ModuleId[]) => {
    if (!runStartable(state)) return;
    setNotice(null);
    preflight.reset();
    install.start(skipped);
  };

  const desktopActions = {
    retrying: install.desktopRetrying,
    retry: install.retryDesktop,
    openStore: (storeUri: string) => void openStore(storeUri, setNotice),
  };

  const preflight = usePreflight({ state, detection, setNotice, startRun: startInstallationRun });

  const destroyRef = useRef(destroy);
  destroyRef.current = destroy;

  // Asked for as soon as the page is mounted, before its first paint: the
  // round trip to the shell then runs while the window draws instead of
  // after it.
  useLayoutEffect(() => {
    let mounted = true;
    getInstallerInfo()
      .then((answer) => {
        const read = readInstallerInfo(answer);
        if (!read) throw answer;
        if (mounted) setInfo(read);
      })
      .catch(() => {
        if (!mounted) return;
        setInfo(FALLBACK_INFO);
        setNotice(INSTALLER_INFO.unavailableNotice);
      });
    return () => {
      mounted = false;
    };
  }, []);

  useEffect(() => {
    let mounted = true;
    let unlisten: (() => void) | null = null;
    onCloseRequested(() => {
      if (runningRef.current && !exitConfirmed.current) setConfirmingClose(true);
      else void destroyRef.current();
    }).then(
      (stop) => {
        if (mounted) unlisten = stop;
        else stop();
      },
      () => {},
    );
    return () => {
      mounted = false;
      unlisten?.();
    };
  }, []);

  const onCloseButton = () => {
    if (running) setConfirmingClose(true);
    else void destroy();
  };

  const confirmExit = () => {
    exitConfirmed.current = true;
    void destroy();
  };

  return (
    <div class="app">
      <header class="app-header">
        <div class="brand">
          <span class="brand-mark" aria-hidden="true">
            AI
          </span>
          <span class="brand-lines">
            <span class="brand-title">{APP.title}</span>
            <span class="brand-subtitle">{APP.subtitle}</span>
          </span>
        </div>
        <StepRail step={state.step} />
        <div class="header-end">
          <span class="platform" title={`${info.name} ${info.version}`}>
            {info.platform}
          </span>
          <button type="button" class="icon-button" title={APP.close} aria-label={APP.close} onClick={onCloseButton}>
            <X size={18} aria-hidden="true" />
          </button>
        </div>
      </header>
      <aside class="safety-note" aria-label={APP.safetyLabel}>
        <strong>{APP.safetyTitle}</strong>
        <span>{APP.safetyText}</span>
      </aside>
      <main class="screen-area">
        {state.step === 'welcome' && <WelcomePage onNext={() => dispatch({ type: 'go-next' })} />}
        {state.step === 'login' && (
          <LoginPage
            onBack={() => dispatch({ type: 'go-back' })}
            onSignedIn={(account) => dispatch({ type: 'login-succeeded', account })}
          />
        )}
        {state.step === 'configure' && (
          <ConfigurePage state={state} dispatch={dispatch} detection={detection.state} onStart={preflight.start} />
        )}
        {state.step === 'install' && (
          <InstallPage run={install} desktopActions={desktopActions} redetect={() => void detection.retry()} />
        )}
        {state.step === 'complete' && <ResultPage run={install} desktopActions={desktopActions} setNotice={setNotice} />}
      </main>
      <footer class="app-footer">
        <span>{APP.footerBackup}</span>
        <span class="footer-version">
          {APP.versionPrefix}
          {info.version}
        </span>
      </footer>
      {notice !== null && (
        <div class="notice" role="status">
          {notice}
        </div>
      )}
      {preflight.shown.length > 0 && <PreflightDialog preflight={preflight} selectedModules={state.selectedModules} />}
      {preflight.portDecision && <PortDecisionDialog preflight={preflight} />}
      {confirmingClose && (
        <Dialog
          title={CLOSING.confirmTitle}
          onClose={() => setConfirmingClose(false)}
          actions={
            <>
              <button type="button" class="button" onClick={() => setConfirmingClose(false)}>
                {CLOSING.keepInstalling}
              </button>
              <button type="button" class="button button-danger" onClick={confirmExit}>
                {CLOSING.exit}
              </button>
            </>
          }
        >
          <p>{CLOSING.confirmText}</p>
        </Dialog>
      )}
    </div>
  );
}
