// Drives the real bridge and reports what it saw; the driver script judges.
const k = window.__KINST__;
const settle = (p) => p.then((value) => ({ ok: true, value }), (value) => ({ ok: false, value }));
const results = {};

results.info = await settle(k.invoke('get_installer_info', {}));
results.unknown = await settle(k.invoke('no_such_command', {}));

const order = [];
const stop = k.listen('window-test-event', (payload) => order.push({ event: payload }));
const answer = await settle(k.invoke('window_test_emit_then_answer', {}));
order.push({ answer });
stop();
results.order = order;

results.openerFile = await settle(k.openUrl('file:///etc/passwd'));
results.inlineScriptBlocked = window.__inlineRan !== true;
results.nonceStyleApplied = getComputedStyle(document.getElementById('status')).color === 'rgb(1, 2, 3)';
try { window.__KINST__ = null; } catch (_) { /* read-only */ }
results.styleSheetApplied = getComputedStyle(document.getElementById('sheet')).color === 'rgb(4, 5, 6)';
results.bridgeKept = window.__KINST__ === k;

// Navigation away from the page's own origin is refused; the page stays.
location.href = 'http://127.0.0.1:9/';
await new Promise((resolve) => setTimeout(resolve, 300));
results.stayedOnPage = location.href.startsWith('app://localhost/');

document.getElementById('results').textContent = JSON.stringify(results, null, 2);
document.getElementById('status').textContent = 'done';
await k.invoke('window_test_report', { results });
await k.destroyWindow();
