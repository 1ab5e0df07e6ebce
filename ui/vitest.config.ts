import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';
import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config.ts';

const repo = fileURLToPath(new URL('..', import.meta.url));
const testsDir = `${repo}tests/`;
const uiEntry = fileURLToPath(new URL('./index.html', import.meta.url));

// The tests live outside ui/, where no node_modules is; resolve their package
// imports as if they were made from inside ui/.
const packagesFromUi: Plugin = {
  name: 'tests-resolve-from-ui',
  enforce: 'pre',
  async resolveId(source, importer, options) {
    if (!importer?.startsWith(testsDir) || source.startsWith('.') || source.startsWith('/') || source.includes('\0')) return null;
    return this.resolve(source, uiEntry, { ...options, skipSelf: true });
  },
};

export default mergeConfig(
  viteConfig,
  defineConfig({
    plugins: [packagesFromUi],
    server: { fs: { allow: [repo] } },
    test: {
      projects: [
        {
          extends: true,
          test: {
            name: 'unit',
            environment: 'jsdom',
            include: [`${repo}tests/ui/**/*.test.{ts,tsx}`],
            setupFiles: [`${repo}tests/ui/setup.ts`],
          },
        },
        {
          extends: true,
          test: {
            name: 'browser',
            environment: 'node',
            include: [`${repo}tests/e2e/**/*.test.ts`],
            fileParallelism: false,
            testTimeout: 30_000,
            hookTimeout: 60_000,
          },
        },
      ],
    },
  }),
);
