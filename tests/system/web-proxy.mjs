// Serves the built web interface (desktop/web/dist) to an ordinary browser and
// passes /api/v1 through to a real daemon. The daemon admits pages of the
// desktop's own origin only, so the browser's Origin (and Referer) headers are
// left out of what is passed on, and the Host header names the daemon.
//
//   node tests/system/web-proxy.mjs --dist desktop/web/dist --daemon http://127.0.0.1:62774 [--port 0]
// prints "listening on http://127.0.0.1:<port>/" once it serves.

import { createServer, request } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

// The desktop window's content-security policy: the page must work under it here too.
const CSP =
  "default-src 'self'; connect-src 'self' http://127.0.0.1:62774 https://localhost:1212; " +
  "style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self'";

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.json': 'application/json',
  '.woff2': 'font/woff2',
};

const DROPPED = new Set(['origin', 'referer', 'host', 'connection']);

export async function startWebProxy({ dist, daemon, port = 0 }) {
  const root = resolve(dist);
  const target = new URL(daemon);

  async function serveFile(res, path) {
    // Anything that is not a file of the build is the page itself, so deep links load.
    let file = normalize(join(root, decodeURIComponent(path)));
    const isFile = await stat(file).then(
      (st) => st.isFile(),
      () => false,
    );
    if (!file.startsWith(root + sep) || !isFile) file = join(root, 'index.html');
    try {
      const body = await readFile(file);
      res.writeHead(200, {
        'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream',
        'Content-Security-Policy': CSP,
        'Cache-Control': 'no-store',
      });
      res.end(body);
    } catch {
      res.writeHead(500, { 'Content-Type': 'text/plain' });
      res.end('The interface is not built: run "npm run build" in desktop/web.\n');
    }
  }

  function passOn(req, res) {
    const headers = {};
    for (const [name, value] of Object.entries(req.headers)) {
      if (!DROPPED.has(name)) headers[name] = value;
    }
    headers.host = target.host;
    const upstream = request(
      { host: target.hostname, port: target.port, method: req.method, path: req.url, headers },
      (reply) => {
        res.writeHead(reply.statusCode ?? 502, reply.headers);
        reply.pipe(res);
      },
    );
    upstream.on('error', (error) => {
      if (res.headersSent) return res.destroy();
      res.writeHead(502, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ error: `daemon unreachable: ${error.message}` }));
    });
    req.pipe(upstream);
    // An event stream ends when the page goes away.
    res.on('close', () => upstream.destroy());
  }

  const server = createServer((req, res) => {
    const path = new URL(req.url ?? '/', 'http://proxy').pathname;
    if (path === '/api/v1' || path.startsWith('/api/v1/')) return passOn(req, res);
    serveFile(res, path).catch(() => res.destroy());
  });
  await new Promise((done, failed) => {
    server.once('error', failed);
    server.listen(port, '127.0.0.1', done);
  });
  const url = `http://127.0.0.1:${server.address().port}`;
  return {
    url,
    close: () =>
      new Promise((done) => {
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const value = (flag, fallback) => {
    const at = args.indexOf(flag);
    return at >= 0 ? args[at + 1] : fallback;
  };
  const proxy = await startWebProxy({
    dist: value('--dist', 'desktop/web/dist'),
    daemon: value('--daemon', 'http://127.0.0.1:62774'),
    port: Number(value('--port', '0')),
  });
  console.log(`listening on ${proxy.url}/`);
}
