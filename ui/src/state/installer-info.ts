// The installer's name, version and platform as the frame shows them: before
// the native answer, from it, and when it cannot be had.

import type { InstallerInfo } from '../bridge';
import { APP, INSTALLER_INFO } from '../text';

declare const __PRODUCT_VERSION__: string;

/** The product version, fixed at build time (build-config.json). */
const VERSION: string = __PRODUCT_VERSION__;

/** Shown until `getInstallerInfo` answers. */
export const PENDING_INFO: InstallerInfo = { name: APP.title, version: VERSION, platform: INSTALLER_INFO.pendingPlatform };

/** Used when `getInstallerInfo` fails. */
export const FALLBACK_INFO: InstallerInfo = { name: APP.title, version: VERSION, platform: INSTALLER_INFO.fallbackPlatform };

/** The answer as a record, or null when it is not one (then the fallback applies). */
export function readInstallerInfo(answer: unknown): InstallerInfo | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const { name, version, platform } = answer as Record<string, unknown>;
  if (typeof name !== 'string' || typeof version !== 'string' || typeof platform !== 'string') return null;
  return { name, version, platform };
}
