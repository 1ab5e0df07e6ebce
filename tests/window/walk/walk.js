// Walks the installer's own page from the welcome page to the configure page
// against the real native commands, the way a user would: clicks, typing.
// Runs after kit.js, at document start.
(() => {
  'use strict';
  if (window.__KINST_WALK__) return;
  Object.defineProperty(window, '__KINST_WALK__', { value: true });
  const { $, text, enabled, waitFor, type, painted } = window.__KINST_WALK_KIT__;

  const START = 'section.configure .screen-actions .button-primary';

  window.__KINST_WALK_KIT__.start(async (k, results) => {
    results.info = await k.invoke('get_installer_info', {});
    await waitFor('welcome page', () => $('section.welcome'));
    results.welcomePlatform = await waitFor(
      'platform text from get_installer_info',
      () => text('.header-end .platform') === results.info.platform && text('.header-end .platform'),
      () => `(shown: ${text('.header-end .platform')})`,
    );
    results.steps.push('welcome');

    $('section.welcome .screen-actions .button-primary').click();
    await waitFor('sign-in page', () => $('section.login'));
    results.steps.push('login');

    type('#tovrel-username', 'walk-tester');
    type('#tovrel-password', 'walk-password');
    (await waitFor('enabled sign-in button', () => enabled('section.login button[type=submit]'))).click();
    await waitFor('configure page', () => $('section.configure'), () => `(error: ${text('.error-line')})`);
    results.steps.push('configure');
    results.accountName = text('.account-name');
    results.accountQuota = text('.account-quota');
    results.selectedModules = document.querySelectorAll('section.configure .module-card input:checked').length;

    // The start button waits for the environment report.
    await waitFor(
      'enabled start button',
      () => enabled(START) || $('.detection-line.error-line'),
      () => `(detection: ${text('.detection-line')})`,
    );
    results.detectionError = text('.detection-line.error-line');
    results.startEnabled = !!enabled(START);
    results.steps.push('detected');
    await painted();
    results.notice = text('.notice');
  });
})();
