import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import preact from '@preact/preset-vite';
import { defineConfig } from 'vite';

const uiRoot = fileURLToPath(new URL('.', import.meta.url));

// The account service's base address and the product version are fixed at
// build time in one record that the native build reads too; the page must
// never carry a second copy.
const buildConfig = JSON.parse(readFileSync(new URL('../build-config.json', import.meta.url), 'utf8'));

function accountBaseUrl(): string {
  const value = buildConfig?.accountBaseUrl;
  if (typeof value !== 'string' || !value.startsWith('https://')) {
    throw new Error('build-config.json: accountBaseUrl must be an https address');
  }
  return value;
}

function productVersion(): string {
  const value = buildConfig?.version;
  if (typeof value !== 'string' || !/^\d+\.\d+\.\d+$/.test(value)) {
    throw new Error('build-config.json: version must be three numbers joined by dots');
  }
  return value;
}

export default defineConfig({
  root: uiRoot,
  plugins: [preact()],
  define: {
    __ACCOUNT_BASE_URL__: JSON.stringify(accountBaseUrl()),
    __PRODUCT_VERSION__: JSON.stringify(productVersion()),
  },
  resolve: {
    // Icons are imported one file at a time; the package's barrel would pull
    // every icon into the build and the tests.
    alias: [
      {
        find: /^lucide-preact\/icons\/(.+)$/,
        replacement: `${uiRoot}node_modules/lucide-preact/dist/esm/icons/$1.mjs`,
      },
    ],
  },
  build: {
    target: 'es2022',
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    reportCompressedSize: false,
  },
});
