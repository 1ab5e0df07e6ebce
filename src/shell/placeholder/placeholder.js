// Stands in for the wizard when the page has not been built: shows the
// installer's information, fetched through the bridge.
const kinst = window.__KINST__;
const detail = document.getElementById('detail');
kinst.onCloseRequested(() => { kinst.destroyWindow(); });
kinst.invoke('get_installer_info', {}).then(
  (info) => { detail.textContent = `${info.name} ${info.version} (${info.platform})`; },
  (error) => { detail.textContent = String(error); },
);
