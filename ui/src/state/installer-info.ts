import { APP, INSTALLER_INFO } from '../text';

export interface InstallerInfo {
  name: string;
  version: string;
  platform: string;
}

const VERSION = '0.1.1';

/** Shown until `get_installer_info` answers. */
export const PENDING_INFO: InstallerInfo = { name: APP.title, version: VERSION, platform: INSTALLER_INFO.pendingPlatform };

/** Used when `get_installer_info` fails. */
export const FALLBACK_INFO: InstallerInfo = { name: APP.title, version: VERSION, platform: INSTALLER_INFO.fallbackPlatform };

/** The answer as a record, or null when it is not one (then the fallback applies). */
export function readInstallerInfo(answer: unknown): InstallerInfo | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const { name, version, platform } = answer as Record<string, unknown>;
  if (typeof name !== 'string' || typeof version !== 'string' || typeof platform !== 'string') return null;
  return { name, version, platform };
}
