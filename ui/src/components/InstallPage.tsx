import { useState } from 'preact/hooks';
import type { ModuleId } from '../state/catalogue';
import { cardLook, desktopOf, installSummary, isDone, modulePercent, pagePercent, type ModuleRun } from '../state/run';
import { decisionFigures, messageLine, progressLine, resultLine } from '../state/run-text';
import { DECISION, DESKTOP, INSTALL, MODULE_STATUS_LABELS } from '../text';
import { DesktopBlock, type DesktopActions } from './DesktopBlock';
import { Dialog } from './Dialog';
import { Check, Circle, LoaderCircle, RefreshCw, TriangleAlert, X } from './icons';
import type { InstallRun } from '../hooks/useInstallRun';

interface InstallPageProps {
  run: InstallRun;
  desktopActions: DesktopActions;
  /** Runs the environment detection again. */
  redetect: () => void;
}

const SUMMARY = {
  failed: INSTALL.summaryFailed,
  manual: INSTALL.summaryManual,
  confirm: INSTALL.summaryConfirm,
  done: INSTALL.summaryDone,
  running: INSTALL.summaryRunning,
} as const;

function CardIcon({ run }: { run: ModuleRun }) {
  const look = cardLook(run);
  if (look === 'failed') return <X size={18} aria-hidden="true" />;
  if (look === 'warning') return <TriangleAlert size={18} aria-hidden="true" />;
  if (isDone(run)) return <Check size={18} aria-hidden="true" />;
  if (run.status === 'running' || run.status === 'queued') return <LoaderCircle size={18} class="spin" aria-hidden="true" />;
  return <Circle size={18} aria-hidden="true" />;
}

export function ProgressBar({ label, value }: { label: string; value: number }) {
  return (
    <div class="progress-track" role="progressbar" aria-label={label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={value}>
      <div class="progress-fill" style={{ width: `${value}%` }} />
    </div>
  );
}

function ModuleCard({ run, open, retry, desktopActions }: { run: ModuleRun; open: () => void; retry: () => void; desktopActions: DesktopActions }) {
  const desktop = desktopOf(run);
  const percent = modulePercent(run);
  const result = resultLine(run);
  return (
    <li class={`card install-card look-${cardLook(run)}`}>
      <div class="install-card-head">
        <span class="install-icon">
          <CardIcon run={run} />
        </span>
        <span class="install-card-lines">
          <strong>{run.name}</strong>
          <span class="install-status">{MODULE_STATUS_LABELS[run.status]}</span>
          {desktop?.status === 'needs-user-action' && <span class="install-status">{INSTALL.desktopManual}</span>}
          {desktop?.status === 'failed' && <span class="install-status">{INSTALL.desktopFailed}</span>}
        </span>
        <span class="install-percent">{percent}%</span>
      </div>
      <ProgressBar label={INSTALL.progressLabel(run.name)} value={percent} />
      <p class="install-message">{messageLine(run)}</p>
      {result !== null && <p class="install-result">{result}</p>}
      {desktop && <DesktopBlock title={run.status === 'success' ? DESKTOP.cliDone : run.name} desktop={desktop} actions={desktopActions} />}
      {run.status === 'needs-confirmation' && (
        <button type="button" class="button" onClick={open}>
          {INSTALL.viewDecision}
        </button>
      )}
      {run.status === 'port-conflict' && (
        <button type="button" class="button" onClick={open}>
          {INSTALL.viewPort}
        </button>
      )}
      {run.status === 'failed' && (
        <button type="button" class="button" onClick={retry}>
          <RefreshCw size={16} aria-hidden="true" />
          {INSTALL.retry(run.name)}
        </button>
      )}
    </li>
  );
}

function DecisionDialog({ run, close, install, redetect }: { run: ModuleRun; close: () => void; install: InstallRun; redetect: () => void }) {
  if (run.status === 'port-conflict') {
    return (
      <Dialog
        title={DECISION.portTitle}
        actions={
          <>
            <button type="button" class="button" onClick={close}>
              {DECISION.later}
            </button>
            <button
              type="button"
              class="button button-primary"
              onClick={() => {
                close();
                redetect();
                install.retry(run.moduleId);
              }}
            >
              {DECISION.redetectRetry}
            </button>
          </>
        }
      >
        <p>{DECISION.portText}</p>
        <p class="dialog-note">{DECISION.portNote}</p>
      </Dialog>
    );
  }
  const { current, target, explanation } = decisionFigures(run);
  return (
    <Dialog
      title={DECISION.versionTitle(run.name)}
      actions={
        <>
          <button
            type="button"
            class="button"
            onClick={() => {
              close();
              install.keep(run.moduleId);
            }}
          >
            {DECISION.keep}
          </button>
          <button
            type="button"
            class="button button-primary"
            onClick={() => {
              close();
              install.overwrite(run.moduleId);
            }}
          >
            {DECISION.overwrite}
          </button>
        </>
      }
    >
      <dl class="version-figures">
        {current !== null && (
          <div>
            <dt>{DECISION.current}</dt>
            <dd>{current}</dd>
          </div>
        )}
        <div>
          <dt>{DECISION.target}</dt>
          <dd>{target}</dd>
        </div>
      </dl>
      <p class="dialog-note">{explanation}</p>
    </Dialog>
  );
}

export function InstallPage({ run: install, desktopActions, redetect }: InstallPageProps) {
  const [deciding, setDeciding] = useState<ModuleId | null>(null);
  const [logOpen, setLogOpen] = useState(false);
  const { runs } = install;
  const decisionRun = runs.find((r) => r.moduleId === deciding && (r.status === 'needs-confirmation' || r.status === 'port-conflict'));

  return (
    <section class="screen install" aria-labelledby="install-title">
      <div class="install-head">
        <div>
          <p class="kicker">{INSTALL.kicker}</p>
          <h1 id="install-title" class="screen-title">
            {INSTALL.title}
          </h1>
          <p class="screen-lead">{INSTALL.text}</p>
        </div>
        <div class="install-total">
          <strong>{pagePercent(runs)}%</strong>
          <span>{SUMMARY[installSummary(runs)]}</span>
        </div>
      </div>
      <ul class="install-grid" aria-label={INSTALL.gridLabel}>
        {runs.map((r) => (
          <ModuleCard
            key={r.moduleId}
            run={r}
            open={() => setDeciding(r.moduleId)}
            retry={() => install.retry(r.moduleId)}
            desktopActions={desktopActions}
          />
        ))}
      </ul>
      {decisionRun && <DecisionDialog run={decisionRun} close={() => setDeciding(null)} install={install} redetect={redetect} />}
      <div class="log-panel">
        <button type="button" class="link-button" aria-expanded={logOpen} onClick={() => setLogOpen(!logOpen)}>
          {INSTALL.showLog}
        </button>
        {logOpen && (
          <div id="real-install-log" class="log-lines" role="log">
            {runs.flatMap((r) => r.progress.map((event, i) => <div key={`${r.moduleId}-${i}`}>{`[${r.name}] ${progressLine(r, event)}`}</div>))}
          </div>
        )}
      </div>
    </section>
  );
}
