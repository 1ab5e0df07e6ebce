import { useState } from 'preact/hooks';
import { desktopOf, resultCounts, type ModuleRun } from '../state/run';
import { desktopText, resultHeading } from '../state/run-text';
import { DESKTOP, INSTALL, RESULT, RUN } from '../text';
import { DesktopButtons, type DesktopActions } from './DesktopBlock';
import { Dialog } from './Dialog';
import { Check, CircleCheck, Copy, ExternalLink, RefreshCw, ShieldCheck, Terminal } from './icons';
import type { InstallRun } from '../hooks/useInstallRun';
import * as followUp from './followUp';

interface ResultPageProps {
  run: InstallRun;
  desktopActions: DesktopActions;
  setNotice: (notice: string) => void;
}

const text = (value: unknown): string | null => (typeof value === 'string' && value.trim() !== '' ? value : null);

function ResultRow({ run, desktopActions, setNotice }: { run: ModuleRun; desktopActions: DesktopActions; setNotice: (n: string) => void }) {
  const openHermesButton = (
    <button type="button" class="button" onClick={() => void followUp.openHermes(setNotice)}>
      <Terminal size={16} aria-hidden="true" />
      {RESULT.openHermes}
    </button>
  );

  if (run.status === 'skipped') {
    return (
      <li class="result-row look-warning">
        <strong>{RESULT.rowSkipped(run.name)}</strong>
        <span>{run.error ?? RUN.skipped}</span>
      </li>
    );
  }
  const result = run.result;
  if (!result) {
    if (run.status !== 'preserved') return null;
    return (
      <li class="result-row look-warning">
        <strong>{RESULT.rowKept(run.name)}</strong>
        <span>{run.error ?? RESULT.rowKeptText}</span>
        {run.moduleId === 'kestrune' && (
          <div class="row-actions">
            <button type="button" class="button button-primary" onClick={() => void followUp.openKeptKestrune(setNotice)}>
              <ExternalLink size={16} aria-hidden="true" />
              {RESULT.openKestrune}
            </button>
          </div>
        )}
        {run.moduleId === 'hermes' && <div class="row-actions">{openHermesButton}</div>}
      </li>
    );
  }

  const desktop = desktopOf(run);
  const installed = desktop?.status === 'installed' || desktop?.status === 'already-installed';
  const needsUser = desktop?.status === 'needs-user-action';
  const look = desktop?.status === 'failed' ? 'failed' : run.status === 'incompatible' || needsUser ? 'warning' : 'complete';
  const openAddress = text(result.dashboardUrl) ?? String(result.address ?? '');
  const configPath = text(result.configPath);
  const backupPath = text(result.backupPath);

  return (
    <li class={`result-row look-${look}`}>
      <strong>{run.moduleId === 'codex' && run.status === 'success' ? DESKTOP.cliDone : RESULT.rowInstalled(run.name)}</strong>
      <span>{INSTALL.version(String(result.version ?? ''))}</span>
      {result.address ? <span>{RESULT.gatewayReady}</span> : null}
      {configPath && <span>{RESULT.config(configPath)}</span>}
      <span>{backupPath ? RESULT.backup(backupPath) : RESULT.noBackup}</span>
      {run.moduleId === 'codex' && run.status === 'incompatible' && <span class="text-warning">{RESULT.incompatible}</span>}
      {run.moduleId === 'codex' && (run.status === 'auth-required' || run.status === 'auth-rejected' || run.status === 'unverified') && (
        <span>{RESULT.unconfirmed}</span>
      )}
      {desktop && (
        <span
          class={`chip chip-${installed ? 'success' : desktop.status === 'failed' ? 'failed' : 'warning'}`}
          role="status"
          aria-label={DESKTOP.chipLabel}
        >
          {installed && <Check size={14} aria-hidden="true" />}
          {desktopText(desktop)}
        </span>
      )}
      {needsUser && <span>{DESKTOP.manualLine}</span>}
      <div class="row-actions">
        {run.moduleId === 'kestrune' && (
          <div class="button-group" role="group" aria-label={RESULT.kestruneActions}>
            <button
              type="button"
              class="icon-button"
              title={RESULT.copy}
              aria-label={RESULT.copy}
              onClick={() => void followUp.copyAddress(openAddress, setNotice)}
            >
              <Copy size={16} aria-hidden="true" />
            </button>
            <button
              type="button"
              class="button button-primary"
              onClick={() => void followUp.openInstalledKestrune(openAddress, setNotice)}
            >
              <ExternalLink size={16} aria-hidden="true" />
              {RESULT.openKestrune}
            </button>
            <button type="button" class="button" onClick={() => void followUp.restartGateway(setNotice)}>
              <RefreshCw size={16} aria-hidden="true" />
              {RESULT.restart}
            </button>
          </div>
        )}
        {run.moduleId === 'hermes' && openHermesButton}
        {installed && (
          <button type="button" class="button" onClick={() => void followUp.openCodexDesktop(setNotice)}>
            <ExternalLink size={16} aria-hidden="true" />
            {DESKTOP.open}
          </button>
        )}
        {desktop && <DesktopButtons desktop={desktop} actions={desktopActions} />}
      </div>
    </li>
  );
}

export function ResultPage({ run: install, desktopActions, setNotice }: ResultPageProps) {
  const [logsOpen, setLogsOpen] = useState(false);
  const { runs, skipped } = install;
  const counts = resultCounts(runs, skipped);
  const heading = resultHeading(runs, counts);

  return (
    <section class="screen result" aria-labelledby="result-title">
      <div class="result-head">
        <span class="result-mark" aria-hidden="true">
          <CircleCheck size={28} />
        </span>
        <div>
          <p class="kicker">{RESULT.kicker}</p>
          <h1 id="result-title" class="screen-title" aria-label={heading.titleLabel ?? undefined}>
            {heading.title}
          </h1>
          <p class="screen-lead">{heading.text}</p>
        </div>
      </div>
      <ul class="result-counts" aria-label={RESULT.countsLabel}>
        <li>{RESULT.completed(counts.completed)}</li>
        <li>{RESULT.manual(counts.manual)}</li>
        <li>{RESULT.skipped(counts.skipped)}</li>
        <li>{RESULT.failed(counts.failed)}</li>
      </ul>
      <ul class="result-rows">
        {runs.map((r) => (
          <ResultRow key={r.moduleId} run={r} desktopActions={desktopActions} setNotice={setNotice} />
        ))}
      </ul>
      <div class="result-strip">
        <ShieldCheck size={18} aria-hidden="true" />
        <span>{RESULT.strip}</span>
        <button type="button" class="link-button" onClick={() => setLogsOpen(true)}>
          {RESULT.showLogs}
        </button>
      </div>
      {logsOpen && (
        <Dialog title={RESULT.logsTitle} onClose={() => setLogsOpen(false)}>
          <div class="log-lines log-dialog">
            {runs.flatMap((r) => r.progress.map((event, i) => <div key={`${r.moduleId}-${i}`}>{`[${r.name}] ${event.message}`}</div>))}
          </div>
        </Dialog>
      )}
    </section>
  );
}
