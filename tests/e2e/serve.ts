// Serves the built page the way the desktop shell does: the files of ui/dist
// with their content types, a 404 for anything missing, and the page under
// its content security policy with a fresh nonce for the document's style block.
import { randomBytes } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize } from 'node:path';

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
};

const NONCE_PLACEHOLDER = '__KINST_NONCE__';

export function contentSecurityPolicy(nonce: string): string {
  return [
    "default-src 'self' customprotocol: asset:",
    'connect-src ipc: http://ipc.localhost',
    "font-src 'self'",
    "img-src 'self' asset: http://asset.localhost data:",
    `style-src 'self' 'unsafe-inline' 'nonce-${nonce}'`,
  ].join('; ');
}

export interface PageServer {
  url: string;
  close(): Promise<void>;
}

export async function servePage(distDir: string): Promise<PageServer> {
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? '/', 'http://page').pathname);
    const relative = normalize(path === '/' ? '/index.html' : path);
    if (relative.includes('..')) {
      response.writeHead(404).end();
      return;
    }
    let body: Buffer;
    try {
      body = await readFile(join(distDir, relative));
    } catch {
      response.writeHead(404).end();
      return;
    }
    const headers: Record<string, string> = { 'content-type': TYPES[extname(relative)] ?? 'application/octet-stream' };
    if (relative === '/index.html') {
      const nonce = randomBytes(16).toString('base64');
      body = Buffer.from(body.toString('utf8').replaceAll(NONCE_PLACEHOLDER, nonce));
      headers['content-security-policy'] = contentSecurityPolicy(nonce);
    }
    response.writeHead(200, headers).end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}
