// What every walk of the installer's own page shares, run before the walk
// script itself: it notes policy violations, errors and console errors from
// the start of the page's load, finds and works elements the way a user
// would (clicks, typing), waits with a bound, and runs the walk once the
// document is there, then reports through window_test_report; the driver
// judges.
(() => {
  'use strict';
  if (window.__KINST_WALK_KIT__) return;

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

  const $ = (selector, root = document) => root.querySelector(selector);
  const $$ = (selector, root = document) => [...root.querySelectorAll(selector)];
  const text = (selector, root = document) => {
    const element = $(selector, root);
    return element ? element.textContent.trim() : null;
  };
  const texts = (selector, root = document) => $$(selector, root).map((e) => e.textContent.trim());
  const enabled = (selector) => {
    const element = $(selector);
    return element && !element.disabled ? element : null;
  };
  const tick = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const painted = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

  // Polls until `test` gives something, or fails after the limit with what
  // `state` says of the page at that moment.
  const waitFor = async (what, test, state = () => '', seconds = 30) => {
    const end = Date.now() + seconds * 1000;
    for (;;) {
      const value = test();
      if (value) return value;
      if (Date.now() > end) throw new Error(`no ${what} within ${seconds} s ${state()}`.trim());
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

  // The enabled button whose text (or accessible name) is `label`, inside
  // `root` when given: what a user reads on it.
  const button = (label, root = document) =>
    $$('button', root).find(
      (b) => !b.disabled && (b.textContent.trim() === label || b.getAttribute('aria-label') === label),
    ) || null;
  const press = async (label, root = document) => {
    const found = await waitFor(`button "${label}"`, () => button(label, root), () => `(buttons: ${texts('button', root).join(' | ')})`);
    found.scrollIntoView({ block: 'center' });
    found.click();
    return found;
  };
  const dialog = (title) =>
    $$('[role=dialog]').find((d) => (d.querySelector('.dialog-title')?.textContent.trim() ?? '') === title) || null;
  const notice = () => text('.notice');

  const kit = { problems, $, $$, text, texts, enabled, tick, painted, waitFor, type, button, press, dialog, notice };

  // Runs `walk(k, results, kit)` once the document is there. The walk may
  // give back what happens after the report (the default destroys the
  // window, which ends the process).
  kit.start = (walk) =>
    document.addEventListener('DOMContentLoaded', async () => {
      const k = window.__KINST__;
      const results = { steps: [], problems };
      let after = null;
      try {
        after = await walk(k, results, kit);
      } catch (error) {
        results.failed = String(error && error.message ? error.message : error);
      }
      results.pageText = document.body.innerText;
      // Answered once the driver has its screenshot.
      await k.invoke('window_test_report', { results });
      await (typeof after === 'function' ? after() : k.destroyWindow());
    });

  Object.defineProperty(window, '__KINST_WALK_KIT__', { value: kit });
})();
