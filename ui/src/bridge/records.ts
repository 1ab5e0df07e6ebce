// The records that cross between the page and the native commands: what the
// page sends and the answers it reads. They state what the native side
// writes; the page still reads every answer defensively, because it arrives
// as JSON from another process.

export type ModuleId = 'kestrune' | 'hermes' | 'codex';

export interface InstallerInfo {
  name: string;
  version: string;
  platform: string;
}

export interface TovrelLoginRequest {
  username: string;
  password: string;
}

/** Every key is always written; an absent value is null. */
export interface TovrelAccount {
  accountName: string;
  userId: string | null;
  quota: number | null;
  usedQuota: number | null;
  remainingQuota: number | null;
}

/** The one request shape of the three product installers. */
export interface InstallRequest {
  moduleId: ModuleId;
  apiKey: string;
  modelId: string;
  modelName: string;
  baseUrl: string;
  allowOverwrite: boolean;
}

// In the install results an absent optional text is null.

export interface KestruneInstallResult {
  version: string;
  address: string;
  port: number;
  dashboardUrl: string | null;
  backupPath: string | null;
}

export interface HermesInstallResult {
  version: string;
  configPath: string;
  backupPath: string | null;
}

export type CodexCompatibility = 'compatible' | 'incompatible' | 'auth-required' | 'auth-rejected' | 'unverified';

export type CodexDesktopStatus = 'already-installed' | 'installed' | 'needs-user-action' | 'failed';

export interface CodexDesktopResult {
  status: CodexDesktopStatus;
  packageName: string | null;
  version: string | null;
  applicationUserModelId: string | null;
  storeUri: string | null;
  actionKind: string | null;
  downloadUrl: string | null;
  errorCode: string | null;
  message: string | null;
}

export interface CodexInstallResult {
  version: string;
  configPath: string;
  backupPath: string | null;
  compatibility: CodexCompatibility;
  desktop: CodexDesktopResult;
}

export interface CodexDesktopInstallation {
  packageName: string;
  version: string;
  applicationUserModelId: string;
  executable: string;
}

export type Dependency = 'node' | 'git';

/** `version` is null when absent; `action` and `url` are left out when absent. */
export interface NodeEnvironmentInstallResult {
  dependency: string;
  version: string | null;
  message: string;
  action?: string;
  url?: string;
}

export type ToolId = 'node' | 'npm' | 'git' | 'codex';
export type PortTargetId = 'kestrune' | 'hermes';
export type DirectoryTargetId = 'user-config-root' | 'executable-parent';

export interface DetectorRequest {
  schemaVersion: 1;
  toolIds: ToolId[];
  portTargets: { id: PortTargetId; port: number }[];
  networkTargets: { id: string; host: string; port: number }[];
  directoryTargetIds: DirectoryTargetId[];
}

// The environment report as the native detector writes it. Optional keys are
// left out when absent, never null.
export interface ProbeResult {
  id: string;
  status: string;
  message: string;
  reasonCode?: string;
}

export interface ToolProbeResult extends ProbeResult {
  version?: string;
  pathHint?: string;
}

export interface PortProbeResult extends ProbeResult {
  port: number;
}

export interface DirectoryProbeResult extends ProbeResult {
  exists: boolean;
  readable: boolean;
  writabilityEstimate: string;
  pathHint?: string;
}

export interface EnvironmentReport {
  schemaVersion: number;
  system: { os: string; arch: string; version?: string; build?: number };
  tools: ToolProbeResult[];
  ports: PortProbeResult[];
  network: unknown[];
  directories: DirectoryProbeResult[];
  durationMs: number;
  bundledPayloadAvailable: boolean;
}

export type ProgressStatus = 'running' | 'success' | 'warning' | 'failed';

/** The payload of the Kestrune installer's progress event. */
export interface InstallProgress {
  taskId: string;
  status: ProgressStatus;
  message: string;
}

/** The payload of the progress event that the Hermes and Codex installers share. */
export interface ModuleInstallProgress extends InstallProgress {
  moduleId: string;
}
