// The native commands, each behind one typed function: the only place in the
// page that spells a command's name or the keys of its argument object. The
// call itself goes through the command chunk, loaded on first use.

import type {
  CodexDesktopInstallation,
  CodexDesktopResult,
  CodexInstallResult,
  Dependency,
  DetectorRequest,
  EnvironmentReport,
  HermesInstallResult,
  InstallerInfo,
  InstallRequest,
  KestruneInstallResult,
  NodeEnvironmentInstallResult,
  TovrelAccount,
  TovrelLoginRequest,
} from './records';
import { shell } from './shell';

type NoArgs = Record<string, never>;

/**
 * What each command takes and answers. Rejections are JSON values: the
 * command's error object ({code, message, ...}), except the three dependency
 * commands, which reject with the failure's message as a string; the shell
 * rejects with a string of its own for a name or argument it cannot handle.
 */
interface Commands {
  get_installer_info: { args: NoArgs; answer: InstallerInfo };
  login_tovrel: { args: { request: TovrelLoginRequest }; answer: TovrelAccount };
  detect_codex_desktop: { args: NoArgs; answer: CodexDesktopInstallation | null };
  install_codex: { args: { request: InstallRequest }; answer: CodexInstallResult };
  install_codex_desktop: { args: NoArgs; answer: CodexDesktopResult };
  launch_codex_desktop: { args: NoArgs; answer: null };
  detect_environment: { args: { request: DetectorRequest }; answer: EnvironmentReport };
  install_node_dependency: { args: NoArgs; answer: NodeEnvironmentInstallResult };
  install_git_dependency: { args: NoArgs; answer: NodeEnvironmentInstallResult };
  install_environment_dependencies: { args: { dependencies: Dependency[] }; answer: NodeEnvironmentInstallResult[] };
  install_hermes: { args: { request: InstallRequest }; answer: HermesInstallResult };
  launch_hermes: { args: NoArgs; answer: null };
  install_kestrune: { args: { request: InstallRequest }; answer: KestruneInstallResult };
  get_kestrune_dashboard_url: { args: NoArgs; answer: string };
  restart_kestrune: { args: NoArgs; answer: null };
  /** Never answers: the process ends. */
  exit_installer: { args: NoArgs; answer: never };
}

export type CommandName = keyof Commands;

// The native registry's table order; the type insists on every command, once.
const REGISTRY_ORDER: Record<CommandName, number> = {
  get_installer_info: 1,
  login_tovrel: 2,
  detect_codex_desktop: 3,
  install_codex: 4,
  install_codex_desktop: 5,
  launch_codex_desktop: 6,
  detect_environment: 7,
  install_node_dependency: 8,
  install_git_dependency: 9,
  install_environment_dependencies: 10,
  install_hermes: 11,
  launch_hermes: 12,
  install_kestrune: 13,
  get_kestrune_dashboard_url: 14,
  restart_kestrune: 15,
  exit_installer: 16,
};

export const COMMAND_NAMES = Object.keys(REGISTRY_ORDER) as readonly CommandName[];

function call<K extends CommandName>(name: K, args: Commands[K]['args']): Promise<Commands[K]['answer']> {
  return import('./core').then((m) => m.invoke(shell(), name, args) as Promise<Commands[K]['answer']>);
}

export const getInstallerInfo = () => call('get_installer_info', {});
export const loginTovrel = (request: TovrelLoginRequest) => call('login_tovrel', { request });
export const detectCodexDesktop = () => call('detect_codex_desktop', {});
export const installCodex = (request: InstallRequest) => call('install_codex', { request });
export const installCodexDesktop = () => call('install_codex_desktop', {});
export const launchCodexDesktop = () => call('launch_codex_desktop', {});
export const detectEnvironment = (request: DetectorRequest) => call('detect_environment', { request });
export const installNodeDependency = () => call('install_node_dependency', {});
export const installGitDependency = () => call('install_git_dependency', {});
export const installEnvironmentDependencies = (dependencies: Dependency[]) =>
  call('install_environment_dependencies', { dependencies });
export const installHermes = (request: InstallRequest) => call('install_hermes', { request });
export const launchHermes = () => call('launch_hermes', {});
export const installKestrune = (request: InstallRequest) => call('install_kestrune', { request });
export const getKestruneDashboardUrl = () => call('get_kestrune_dashboard_url', {});
export const restartKestrune = () => call('restart_kestrune', {});
export const exitInstaller = () => call('exit_installer', {});

const INSTALLERS = { kestrune: installKestrune, hermes: installHermes, codex: installCodex } as const;

/** Runs the installer of the product the request names. */
export function installModule(
  request: InstallRequest,
): Promise<KestruneInstallResult | HermesInstallResult | CodexInstallResult> {
  return INSTALLERS[request.moduleId](request);
}
