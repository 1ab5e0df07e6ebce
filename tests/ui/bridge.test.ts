// The page's typed bridge: each function reaches its own native command with
// its own argument object, the progress listeners pick the right event, and
// no page code outside the bridge spells a command or event name itself.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import * as bridge from '../../ui/src/bridge';
import type { DetectorRequest, InstallRequest } from '../../ui/src/bridge';

// A string, not a URL: jsdom's URL class is not the one node's path helpers take.
const repo = join(dirname(fileURLToPath(import.meta.url)), '../..');
const pageSources = join(repo, 'ui/src');

interface Recorded {
  calls: { name: string; args: unknown }[];
  listened: string[];
  handlers: Map<string, (payload: unknown) => void>;
}

function installShell(): Recorded {
  const seen: Recorded = { calls: [], listened: [], handlers: new Map() };
  window.__KINST__ = {
    invoke: async (name, args) => {
      seen.calls.push({ name, args });
      return name;
    },
    listen: (event, handler) => {
      seen.listened.push(event);
      seen.handlers.set(event, handler);
      return () => seen.handlers.delete(event);
    },
    destroyWindow: async () => {},
    onCloseRequested: () => () => {},
    openUrl: async () => {},
  };
  return seen;
}

const REQUEST: InstallRequest = { moduleId: 'hermes', apiKey: 'k', modelId: 'm', modelName: 'M', baseUrl: 'https://b/v1', allowOverwrite: true };
const DETECTOR_REQUEST: DetectorRequest = { schemaVersion: 1, toolIds: ['node'], portTargets: [], networkTargets: [], directoryTargetIds: [] };
const LOGIN = { username: 'ann', password: 'pw' };

// Per command: the typed call and the argument object the shell must receive.
const CALLS: Record<string, [() => Promise<unknown>, object]> = {
  get_installer_info: [bridge.getInstallerInfo, {}],
  login_tovrel: [() => bridge.loginTovrel(LOGIN), { request: LOGIN }],
  detect_codex_desktop: [bridge.detectCodexDesktop, {}],
  install_codex: [() => bridge.installCodex({ ...REQUEST, moduleId: 'codex' }), { request: { ...REQUEST, moduleId: 'codex' } }],
  install_codex_desktop: [bridge.installCodexDesktop, {}],
  launch_codex_desktop: [bridge.launchCodexDesktop, {}],
  detect_environment: [() => bridge.detectEnvironment(DETECTOR_REQUEST), { request: DETECTOR_REQUEST }],
  install_node_dependency: [bridge.installNodeDependency, {}],
  install_git_dependency: [bridge.installGitDependency, {}],
  install_environment_dependencies: [() => bridge.installEnvironmentDependencies(['node', 'git']), { dependencies: ['node', 'git'] }],
  install_hermes: [() => bridge.installHermes(REQUEST), { request: REQUEST }],
  launch_hermes: [bridge.launchHermes, {}],
  install_kestrune: [() => bridge.installKestrune({ ...REQUEST, moduleId: 'kestrune' }), { request: { ...REQUEST, moduleId: 'kestrune' } }],
  get_kestrune_dashboard_url: [bridge.getKestruneDashboardUrl, {}],
  restart_kestrune: [bridge.restartKestrune, {}],
  exit_installer: [bridge.exitInstaller, {}],
};

describe('command functions', () => {
  it('cover the sixteen commands, each once', () => {
    expect(bridge.COMMAND_NAMES).toHaveLength(16);
    expect(new Set(bridge.COMMAND_NAMES).size).toBe(16);
    expect(Object.keys(CALLS)).toEqual([...bridge.COMMAND_NAMES]);
  });

  it.each(Object.entries(CALLS))('%s is sent with its arguments and answers the native answer', async (name, [call, args]) => {
    const seen = installShell();
    await expect(call()).resolves.toBe(name);
    expect(seen.calls).toEqual([{ name, args }]);
  });

  it.each(['kestrune', 'hermes', 'codex'] as const)('a %s request goes to its own installer', async (moduleId) => {
    const seen = installShell();
    await bridge.installModule({ ...REQUEST, moduleId });
    expect(seen.calls).toEqual([{ name: `install_${moduleId}`, args: { request: { ...REQUEST, moduleId } } }]);
  });

  // A name the page sends must be one the native registry knows.
  it('are the names of the native registry', () => {
    const native = nativeSources(join(repo, 'src/commands'));
    for (const name of bridge.COMMAND_NAMES) expect(native, name).toContain(`"${name}"`);
  });
});

describe('progress listeners', () => {
  it.each([
    ['kestrune', 'kestrune-install-progress'],
    ['hermes', 'module-install-progress'],
    ['codex', 'module-install-progress'],
  ] as const)('%s listens to %s until stopped', async (moduleId, event) => {
    const seen = installShell();
    const payloads: unknown[] = [];
    const stop = await bridge.onInstallProgress(moduleId, (payload) => payloads.push(payload));
    expect(seen.listened).toEqual([event]);
    seen.handlers.get(event)?.({ taskId: 'a', status: 'running', message: '' });
    stop();
    expect(seen.handlers.has(event)).toBe(false);
    expect(payloads).toEqual([{ taskId: 'a', status: 'running', message: '' }]);
  });
});

function nativeSources(dir: string): string {
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile() && /\.(cpp|h)$/.test(entry.name))
    .map((entry) => readFileSync(join(entry.parentPath, entry.name), 'utf8'))
    .join('\n');
}

const WIRE_NAMES = [...bridge.COMMAND_NAMES, ...Object.values(bridge.PROGRESS_EVENTS)];

/** The command and event names spelled inside string and template literals of `source`. */
function spelledNames(fileName: string, source: string): string[] {
  const file = ts.createSourceFile(fileName, source, ts.ScriptTarget.Latest, false, ts.ScriptKind.TSX);
  const found: string[] = [];
  const visit = (node: ts.Node) => {
    if (ts.isStringLiteralLike(node) || ts.isTemplateHead(node) || ts.isTemplateMiddle(node) || ts.isTemplateTail(node)) {
      const text = node.text;
      for (const name of WIRE_NAMES) if (text.includes(name)) found.push(name);
    }
    ts.forEachChild(node, visit);
  };
  visit(file);
  return found;
}

describe('names outside the bridge', () => {
  it('the check sees literals and templates, and passes over comments', () => {
    const source = [
      "// restart_kestrune in a comment",
      "invoke('install_hermes', {});",
      'listen("module-install-progress", f);',
      'const t = `${a} launch_hermes ${b}`;',
      'const p = <a title="exit_installer" />;',
    ].join('\n');
    expect(spelledNames('x.tsx', source)).toEqual(['install_hermes', 'module-install-progress', 'launch_hermes', 'exit_installer']);
  });

  it('no page file spells a command or event name', () => {
    const files = readdirSync(pageSources, { recursive: true, withFileTypes: true })
      .filter((entry) => entry.isFile() && /\.tsx?$/.test(entry.name))
      .map((entry) => join(entry.parentPath, entry.name))
      .filter((path) => !relative(pageSources, path).startsWith('bridge'));
    expect(files.map((path) => relative(pageSources, path))).toContain(join('hooks', 'useInstallRun.ts'));
    const offenders = files.flatMap((path) =>
      spelledNames(path, readFileSync(path, 'utf8')).map((name) => `${relative(pageSources, path)}: ${name}`),
    );
    expect(offenders).toEqual([]);
  });
});
