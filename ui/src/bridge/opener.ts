// The opener chunk: hands a URL to the system's default handler.
import type { KinstShell } from './shell';

export async function openUrl(shell: KinstShell, url: string): Promise<void> {
  await shell.openUrl(url);
}
