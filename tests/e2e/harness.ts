// One Chromium and one page server per test file; a fresh page per test, with
// its own scripted shell. Console errors, page errors and CSP violations are
// collected and fail the test in `finish`.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { expect } from 'vitest';
import { installFakeShell, type FakeRecord, type Reply, type Scenario } from './fake-shell';
import { servePage, type PageServer } from './serve';

const repo = fileURLToPath(new URL('../..', import.meta.url));
export const ARTIFACTS = join(repo, 'test-artifacts', 'page');

export interface Harness {
  open(scenario: Scenario, viewport?: { width: number; height: number }): Promise<Page>;
  finish(): Promise<void>;
  stop(): Promise<void>;
  url: string;
}

export async function startHarness(): Promise<Harness> {
  mkdirSync(ARTIFACTS, { recursive: true });
  const server: PageServer = await servePage(join(repo, 'ui', 'dist'));
  const profile = mkdtempSync(join(tmpdir(), 'kinst-chromium-'));
  const context: BrowserContext = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1180, height: 820 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  // The result page copies the gateway's address with the web view's clipboard.
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  let page: Page | null = null;
  let problems: string[] = [];

  return {
    url: server.url,
    async open(scenario, viewport) {
      problems = [];
      page = await context.newPage();
      if (viewport) await page.setViewportSize(viewport);
      page.on('console', (message) => {
        if (message.type() === 'error') problems.push(`console: ${message.text()}`);
      });
      page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
      await page.addInitScript(installFakeShell, scenario);
      await page.goto(server.url);
      await page.locator('.app').waitFor();
      return page;
    },
    async finish() {
      if (!page) return;
      const violations = await page.evaluate(() => (window as any).__fake.record.violations as string[]).catch(() => []);
      await page.close();
      page = null;
      expect([...problems, ...violations.map((v) => `csp: ${v}`)]).toEqual([]);
    },
    async stop() {
      await context.close();
      await server.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export const record = (page: Page): Promise<FakeRecord> => page.evaluate(() => (window as any).__fake.record);

export const settle = (page: Page, key: string, reply: Reply) =>
  page.evaluate(([k, r]) => (window as any).__fake.settle(k, r), [key, reply] as const);

export const screenshot = (page: Page, name: string) => page.screenshot({ path: join(ARTIFACTS, `${name}.png`) });

export const emit = (page: Page, event: string, payload: unknown) =>
  page.evaluate(([e, p]) => (window as any).__fake.emit(e, p), [event, payload] as const);

export const listenerCount = (page: Page, event: string): Promise<number> =>
  page.evaluate((e) => (window as any).__fake.listenerCount(e), event);
