// Walks the installer's own page from the welcome page to the configure page
// against the real native commands, the way a user would: clicks, typing.
// Runs at document start, after the bridge, so it also sees policy
// violations and errors raised while the page loads.  It reports what it saw
// through window_test_report; the driver judges.
(() => {
  'use strict';
  if (window.__KINST_WALK__) return;
  Object.defineProperty(window, '__KINST_WALK__', { value: true });

  const problems = [];
  const note = (kind, detail) => problems.push({ kind, detail: String(detail) });
  document.addEventListener(
    'securitypolicyviolation',
    (e) => note('csp', `${e.violatedDirective} blocked ${e.blockedURI || '(inline)'} at ${e.sourceFile}:${e.lineNumber}`),
    true,
  );
  // Capturing at the window also sees failed loads of scripts, sheets and images.
  window.addEventListener(
    'error',
    (e) => {
      if (e instanceof ErrorEvent) note('error', `${e.message} at ${e.filename}:${e.lineno}`);
      else if (e.target && e.target !== window) note('load', `${e.target.tagName} ${e.target.src || e.target.href || ''}`);
    },
    true,
  );
  window.addEventListener('unhandledrejection', (e) => note('rejection', e.reason && (e.reason.stack || e.reason)));
  const consoleError = console.error.bind(console);
  console.error = (...args) => {
    note('console.error', args.map(String).join(' '));
    consoleError(...args);
  };

  const $ = (selector) => document.querySelector(selector);
  const text = (selector) => {
    const element = $(selector);
    return element ? element.textContent.trim() : null;
  };
  const enabled = (selector) => {
    const element = $(selector);
    return element && !element.disabled ? element : null;
  };
  const tick = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const painted = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

  // Polls until `test` gives something, or fails after a generous limit
  // with what `state` says of the page at that moment.
  const waitFor = async (what, test, state = () => '') => {
    const end = Date.now() + 30000;
    for (;;) {
      const value = test();
      if (value) return value;
      if (Date.now() > end) throw new Error(`no ${what} within 30 s ${state()}`.trim());
      await tick(50);
    }
  };

  // Preact listens for "input" events on the field itself.
  const type = (selector, value) => {
    const field = $(selector);
    if (!field) throw new Error(`no field ${selector}`);
    field.focus();
    field.value = value;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  };

  const START = 'section.configure .screen-actions .button-primary';

  const walk = async (k, results) => {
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
  };

  document.addEventListener('DOMContentLoaded', async () => {
    const k = window.__KINST__;
    const results = { steps: [], problems };
    try {
      await walk(k, results);
    } catch (error) {
      results.failed = String(error && error.message ? error.message : error);
    }
    // Answered once the driver has its screenshot.
    await k.invoke('window_test_report', { results });
    await k.destroyWindow();
  });
})();
