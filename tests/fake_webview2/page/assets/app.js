window.__KINST__.invoke("get_installer_info");
