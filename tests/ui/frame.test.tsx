// The frame's closing rules, driven through a stand-in shell object.
import { fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import { App } from '../../ui/src/components/App';
import { initialWizardState, type RealInstallStatus } from '../../ui/src/state/wizard';

interface FakeShell {
  calls: string[];
  closeHandlers: number;
  requestClose: () => void;
}

function installShell({ destroyFails = false, info = true } = {}): FakeShell {
  const fake: FakeShell = { calls: [], closeHandlers: 0, requestClose: () => {} };
  window.__KINST__ = {
    invoke: async (name) => {
      fake.calls.push(name);
      if (name === 'get_installer_info' && info) return { name: 'Kestrune Installer', version: '9.9.9', platform: 'Windows 11' };
      throw 'unavailable';
    },
    listen: () => () => {},
    destroyWindow: async () => {
      fake.calls.push('destroy');
      if (destroyFails) throw 'refused';
    },
    onCloseRequested: (handler) => {
      fake.requestClose = handler;
      fake.closeHandlers += 1;
      return () => {
        fake.closeHandlers -= 1;
        fake.requestClose = () => {};
      };
    },
    openUrl: async () => {},
  };
  return fake;
}

const startIn = (realInstallStatus: RealInstallStatus) => {
  render(<App initialState={{ ...initialWizardState(), step: 'install', realInstallStatus }} />);
};

const CONFIRM = '确认退出安装器';
const FAILED = '无法关闭安装器，请重试。';

describe('closing the installer', () => {
  it('asks before closing while a run is in progress; "continue" and Escape keep it open', async () => {
    const shell = installShell();
    startIn('running');
    const closeButton = screen.getByRole('button', { name: '关闭' });
    closeButton.focus();
    fireEvent.click(closeButton);
    const dialog = await screen.findByRole('dialog', { name: CONFIRM });
    expect(document.activeElement).toBe(dialog);
    fireEvent.click(screen.getByRole('button', { name: '继续安装' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(closeButton);

    await waitFor(() => expect(shell.closeHandlers).toBe(1));
    shell.requestClose();
    await screen.findByRole('dialog', { name: CONFIRM });
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(shell.calls).not.toContain('destroy');

    fireEvent.click(closeButton);
    fireEvent.click(await screen.findByRole('button', { name: '退出安装器' }));
    await waitFor(() => expect(shell.calls).toContain('destroy'));
  });

  it.each(['idle', 'failed', 'success'] as const)('closes at once when the run is %s', async (status) => {
    const shell = installShell();
    startIn(status);
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    await waitFor(() => expect(shell.calls).toContain('destroy'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a refused destroy after confirming shows the notice and asks again next time', async () => {
    const shell = installShell({ destroyFails: true });
    startIn('running');
    await waitFor(() => expect(shell.closeHandlers).toBe(1));
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    fireEvent.click(await screen.findByRole('button', { name: '退出安装器' }));
    expect(await screen.findByText(FAILED)).toBeTruthy();
    expect(screen.queryByRole('dialog')).toBeNull();
    // exit-confirmed was cleared: a system close request asks again.
    shell.requestClose();
    expect(await screen.findByRole('dialog', { name: CONFIRM })).toBeTruthy();
  });
});

describe('installer information', () => {
  it('falls back to Windows and 0.1.1 with a notice when it cannot be read', async () => {
    installShell({ info: false });
    render(<App />);
    expect(await screen.findByText('安装器信息暂不可用，部分设备信息将被隐藏。')).toBeTruthy();
    expect(screen.getByText('Windows').getAttribute('title')).toBe('Kestrune Installer 0.1.1');
    expect(screen.getByText('v0.1.1')).toBeTruthy();
  });

  it('works without any shell object', async () => {
    render(<App />);
    expect(await screen.findByText('安装器信息暂不可用，部分设备信息将被隐藏。')).toBeTruthy();
  });
});
