// Walks the whole wizard of the installer's own page against the real
// native commands, as a user would: clicks and typing only.  Runs after
// kit.js, at document start.  The driver answers the first checkpoint with
// the walk to take and the API key to type:
//   "all-well": welcome, sign-in, configure, a Git repair, the three
//               installations, the result page and its actions;
//   "trouble":  a port conflict, a version conflict answered with
//               "覆盖安装", a failed Hermes stage retried, then the result;
//   "close":    the window closed while the installation runs.
// At every step it stops at a checkpoint with what the page shows, so that
// the driver takes its screenshot and checks; the driver judges.
(() => {
  'use strict';
  if (window.__KINST_WIZARD_WALK__) return;
  Object.defineProperty(window, '__KINST_WIZARD_WALK__', { value: true });
  const kit = window.__KINST_WALK_KIT__;
  const { $, $$, text, texts, enabled, waitFor, type, button, press, dialog, notice, painted } = kit;

  const START = 'section.configure .screen-actions .button-primary';

  // What a module card of the installation page shows.
  const cards = () =>
    Object.fromEntries(
      $$('section.install .install-card').map((card) => [
        text('strong', card),
        {
          status: text('.install-status', card),
          percent: text('.install-percent', card),
          message: text('.install-message', card),
          result: text('.install-result', card),
          desktop: text('.desktop-block', card),
          buttons: texts('button', card),
        },
      ]),
    );
  const card = (name) => cards()[name] || {};
  const total = () => ({ percent: text('.install-total strong'), summary: text('.install-total span') });

  // The default gateway port can be taken on this machine at the moment the
  // page checks it (another test's detection binds it for a moment, or a
  // program listens there): the page then asks how to go on before it
  // installs, and the user lets it take another port.
  const goOnIfTheDefaultPortIsBusy = (results) => {
    if (!dialog('默认端口已被占用')) return;
    results.defaultPortBusy = true;
    button('继续并自动处理').click();
  };

  // What the result page shows.
  const resultPage = () => ({
    title: text('#result-title'),
    lead: text('section.result .screen-lead'),
    counts: texts('.result-counts li'),
    rows: $$('.result-row').map((row) => ({
      look: [...row.classList].find((c) => c.startsWith('look-')),
      title: text('strong', row),
      lines: $$(':scope > span', row).map((s) => s.textContent.trim()),
      buttons: $$('button', row).map((b) => b.getAttribute('aria-label') || b.textContent.trim()),
    })),
  });

  const dialogView = (title) => {
    const d = dialog(title);
    return d && { title, body: texts('.dialog-body p, .dialog-body li, .dialog-body dd', d), buttons: texts('button', d) };
  };

  // Every percentage the installation page showed, in order, per card and
  // for the page: noted on every change of the page, so none is missed.
  const seen = { page: [] };
  const noteProgress = () => {
    if (!$('section.install')) return;
    const add = (list, value) => value !== null && list[list.length - 1] !== value && list.push(value);
    add(seen.page, total().percent);
    for (const [name, c] of Object.entries(cards())) add((seen[name] ||= []), c.percent);
  };
  new MutationObserver(noteProgress).observe(document, { subtree: true, childList: true, characterData: true });

  // Each notice the page showed, in order.
  const notices = [];
  new MutationObserver(() => {
    const now = notice();
    if (now !== null && notices[notices.length - 1] !== now) notices.push(now);
  }).observe(document, { subtree: true, childList: true, characterData: true });

  kit.start(async (k, results) => {
    results.progressSeen = seen;
    results.notices = notices;
    const checkpoint = async (name, data = {}) => {
      await painted();
      results.steps.push(name);
      return k.invoke('window_test_checkpoint', {
        name,
        data: { ...data, notice: notice(), pageText: document.body.innerText },
      });
    };
    // Waits until the notice reads `wanted`, after the action has replaced
    // whatever was shown before.
    const noticeBecomes = (wanted, seconds = 30) =>
      waitFor(`notice "${wanted}"`, () => notice() === wanted, () => `(notice: ${notice()})`, seconds);

    const { walk, apiKey } = await k.invoke('window_test_checkpoint', { name: 'start', data: {} });
    results.walk = walk;

    // ---- welcome and sign-in
    await waitFor('welcome page', () => $('section.welcome'));
    await checkpoint('welcome', { title: text('section.welcome h1'), buttons: texts('section.welcome button') });
    await press('下一步：登录');
    await waitFor('sign-in page', () => $('section.login'));
    type('#tovrel-username', 'walk-tester');
    type('#tovrel-password', 'walk-password');
    await checkpoint('sign-in', { title: text('section.login h1') });
    await press('登录 Kairn');
    await waitFor('configure page', () => $('section.configure'), () => `(error: ${text('.error-line')})`);

    // ---- configure: all three modules, an API key, a model
    type('#installer-api-key', apiKey);
    $('input[aria-label="选择 智谱"]').click();
    await waitFor('enabled start button', () => enabled(START), () => `(detection: ${text('.detection-line')})`);
    await checkpoint('configure', {
      account: text('.account-name'),
      quota: text('.account-quota'),
      modules: $$('section.configure .module-card input:checked').map((i) => i.getAttribute('aria-label')),
      provider: $('#provider-model-id').value,
      apiKeyWarning: text('.field-warning'),
    });

    if (walk === 'close') return closeDuringTheRun(k, results, checkpoint);

    await press('开始安装');
    if (walk === 'all-well') {
      // Git is missing: the wizard repairs it by itself; the first repair
      // fails, so the preflight dialog offers the repair again.
      await waitFor('preflight dialog', () => dialog('安装前环境检查'), () => `(notice: ${notice()})`, 60);
      await waitFor('repair error', () => $('[role=dialog] .error-line'));
      await checkpoint('preflight', { dialog: dialogView('安装前环境检查'), error: text('[role=dialog] .error-line') });
      await press('打开 Git 官方下载页');
      await press('自动安装 Git');
    }

    // The installation starts by itself once the re-check passes.
    await waitFor('installation page', () => {
      goOnIfTheDefaultPortIsBusy(results);
      return $('section.install');
    }, () => `(notice: ${notice()}; dialog: ${texts('[role=dialog] .dialog-title')})`, 60);

    if (walk === 'all-well') await allWell(k, results, checkpoint, noticeBecomes);
    else await trouble(k, results, checkpoint);
    return () => press('关闭');
  });

  async function allWell(k, results, checkpoint, noticeBecomes) {
    // Codex's npm installation takes a moment: the page while it runs.
    await waitFor('Codex installing', () => card('Codex CLI').status === '正在安装', () => JSON.stringify(cards()), 60);
    await checkpoint('installing', { cards: cards(), total: total() });

    await waitFor('result page', () => $('section.result'), () => JSON.stringify(cards()), 60);
    await checkpoint('result', resultPage());

    await press('打开 Kestrune');
    await noticeBecomes('Kestrune 已启动，正在打开控制台。');
    await checkpoint('open-dashboard');
    await press('重启 Gateway');
    await noticeBecomes('Kestrune 已重新启动。点击 Kestrune 卡片中的“打开 Kestrune”即可使用。');
    await checkpoint('restart-gateway');
    await press('打开 Hermes');
    await noticeBecomes('Hermes 已在新终端中打开，可以直接输入任务开始使用。');
    await checkpoint('open-hermes');
    await press('复制本地地址');
    await waitFor('copy notice', () => /复制/.test(notice() || ''));
    await checkpoint('copy', { clipboard: await k.invoke('window_test_clipboard', {}) });
    await press('打开 Microsoft Store');
    await noticeBecomes('已请求打开 Microsoft Store。');
    await checkpoint('open-store');
    await press('重试 Codex 桌面端');
    await waitFor('desktop installed', () => resultPage().counts.includes('需手动处理 0 个'), () => JSON.stringify(resultPage()), 60);
    $('section.result').scrollIntoView({ block: 'start' }); // the counters in the screenshot
    await checkpoint('desktop-retried', resultPage());
    await press('打开 Codex 桌面端');
    await noticeBecomes('已请求打开 Codex 桌面端。');
    await press('查看安装日志');
    await waitFor('logs dialog', () => dialog('安装日志'));
    await checkpoint('logs', { lines: texts('.log-dialog div') });
    await press('关闭弹窗');
    await waitFor('logs dialog closed', () => !dialog('安装日志'));
  }

  async function trouble(k, results, checkpoint) {
    // Every gateway port is taken and a Hermes stage fails: the run ends
    // with both modules waiting for the user, Codex installed.
    await waitFor(
      'the run to end',
      () => card('Kestrune').status === '端口需要处理' && card('Hermes').status === '安装失败' && card('Codex CLI').status === '安装完成',
      () => JSON.stringify(cards()),
      60,
    );
    await checkpoint('run-ended', { cards: cards(), total: total() });

    // The driver has freed one port by now.
    await press('查看端口处理方式');
    await waitFor('port dialog', () => dialog('Kestrune 端口需要处理'));
    await checkpoint('port-dialog', { dialog: dialogView('Kestrune 端口需要处理') });
    await press('重新检测并重试');
    await waitFor('version question', () => card('Kestrune').status === '等待确认覆盖', () => JSON.stringify(cards()), 60);
    await press('查看处理方式');
    await waitFor('version dialog', () => dialog('检测到 Kestrune 已安装'));
    await checkpoint('version-dialog', { card: card('Kestrune'), dialog: dialogView('检测到 Kestrune 已安装') });
    await press('覆盖安装');
    await waitFor('Kestrune installed', () => card('Kestrune').status === '安装完成', () => JSON.stringify(cards()), 60);
    await checkpoint('overwritten', { cards: cards(), total: total() });

    await press('重试 Hermes');
    await waitFor('result page', () => $('section.result'), () => JSON.stringify(cards()), 60);
    await checkpoint('result', resultPage());
  }

  async function closeDuringTheRun(k, results, checkpoint) {
    await press('开始安装');
    await waitFor('Kestrune installing', () => {
      goOnIfTheDefaultPortIsBusy(results);
      return card('Kestrune').status === '正在安装';
    }, () => `(cards: ${JSON.stringify(cards())}; dialog: ${texts('[role=dialog] .dialog-title')})`, 60);
    await press('关闭');
    await waitFor('close confirmation', () => dialog('确认退出安装器'));
    await checkpoint('close-confirm', { dialog: dialogView('确认退出安装器') });
    await press('继续安装');
    await waitFor('confirmation closed', () => !dialog('确认退出安装器'));
    results.stillInstalling = card('Kestrune').status;
    await press('关闭');
    await waitFor('close confirmation again', () => dialog('确认退出安装器'));
    await checkpoint('close-again', { cards: cards() });
    // After the report: the user leaves the installer while it runs.
    return () => press('退出安装器');
  }
})();
