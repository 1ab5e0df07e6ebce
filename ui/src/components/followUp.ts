// The result page's follow-up actions. Each reports its outcome in the notice
// line and never lets a failure escape. The dashboard address carries the
// gateway's access token: it goes to the opener or the clipboard only, and
// no notice ever repeats it.

import { getKestruneDashboardUrl, launchCodexDesktop, launchHermes, openUrl, restartKestrune } from '../bridge';
import { errorCode } from '../state/errors';
import { ACTIONS } from '../text';

type Notice = (text: string) => void;

const openFailure = (failure: unknown) => (errorCode(failure) === 'PORT_OCCUPIED' ? ACTIONS.openPortBusy : ACTIONS.openSlow);

const report = (work: Promise<unknown>, notice: Notice, success: string, failure: string | ((f: unknown) => string)) =>
  work.then(
    () => notice(success),
    (f) => notice(typeof failure === 'string' ? failure : failure(f)),
  );

export const restartGateway = (notice: Notice) =>
  report(restartKestrune(), notice, ACTIONS.restarted, ACTIONS.restartFailed);

export function openInstalledKestrune(address: string, notice: Notice) {
  notice(ACTIONS.checking);
  return report(
    restartKestrune().then(() => openUrl(address)),
    notice,
    ACTIONS.opened,
    openFailure,
  );
}

export function openKeptKestrune(notice: Notice) {
  notice(ACTIONS.checking);
  const work = getKestruneDashboardUrl().then(async (answer) => {
    if (typeof answer !== 'string' || answer.trim() === '') throw null;
    await restartKestrune();
    await openUrl(answer);
  });
  return report(work, notice, ACTIONS.opened, openFailure);
}

export function copyAddress(address: string, notice: Notice) {
  const work = (async () => {
    if (!navigator.clipboard) throw null;
    await navigator.clipboard.writeText(address);
  })();
  return report(work, notice, ACTIONS.copied, ACTIONS.copyFailed);
}

export const openHermes = (notice: Notice) =>
  report(launchHermes(), notice, ACTIONS.hermesOpened, ACTIONS.hermesFailed);

export const openCodexDesktop = (notice: Notice) =>
  report(launchCodexDesktop(), notice, ACTIONS.desktopOpened, ACTIONS.desktopFailed);

export const openStore = (storeUri: string, notice: Notice) =>
  report(openUrl(storeUri), notice, ACTIONS.storeOpened, ACTIONS.storeFailed);
