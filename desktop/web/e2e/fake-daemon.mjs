// A scriptable stand-in for the backup daemon: serves the built interface
// (dist/) and the daemon's API under /api/v1 on one origin, plus a control API
// under /__control for tests to set what the daemon reports. See e2e/README.md.
//
//   import { startFakeDaemon } from './fake-daemon.mjs';
//   const daemon = await startFakeDaemon();          // ephemeral port
//   daemon.set({ registered: false });               // or PATCH /__control/state
//   await daemon.close();
//
// Standalone: node e2e/fake-daemon.mjs [--port 8080] [--unregistered]

import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { dirname, extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { HOUR, ago, ahead, sampleSnapshot } from './samples.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
export const DEFAULT_DIST = resolve(HERE, '..', 'dist');

/** The desktop window's content-security policy; the page must work under it. */
export const DESKTOP_CSP =
  "default-src 'self'; connect-src 'self' http://127.0.0.1:62774 https://localhost:1212; " +
  "style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self'";

const entry = (dir, name, type, size, mtime) => ({
  name,
  path: `${dir === '/' ? '' : dir}/${name}`,
  type,
  size,
  mtime,
  mode: type === 'dir' ? 2147484141 : 420,
});

/** A small home folder: nested folders, a few files of different sizes. */
export function defaultSnapshotTree() {
  const t = '2024-03-09T14:05:00Z';
  return {
    '/': [entry('/', 'home', 'dir', 0, t)],
    '/home': [entry('/home', 'user', 'dir', 0, t)],
    '/home/user': [
      entry('/home/user', 'Documents', 'dir', 0, t),
      entry('/home/user', 'Pictures', 'dir', 0, t),
    ],
    '/home/user/Documents': [
      entry('/home/user/Documents', 'Taxes', 'dir', 0, t),
      entry('/home/user/Documents', 'notes.txt', 'file', 1_536, t),
      entry('/home/user/Documents', 'report.pdf', 'file', 2_097_152, t),
    ],
    '/home/user/Documents/Taxes': [
      entry('/home/user/Documents/Taxes', '2023.pdf', 'file', 48_000, t),
    ],
    '/home/user/Pictures': [entry('/home/user/Pictures', 'cat.jpg', 'file', 734_003, t)],
  };
}

/**
 * The daemon's whole state. Every member can be replaced through `set` or
 * PATCH /__control/state (a shallow merge: give whole members).
 */
export function defaultState() {
  return {
    /** Every API request fails at the connection, as when the daemon is not running. */
    down: false,
    /** Drives account.status ("not_registered") and status.backend.registered. */
    registered: true,
    status: { status: 'running', version: '0.9.1', uptime: '2h 14m', timestamp: ago(0) },
    torStatus: {
      connected: true,
      circuit_count: 4,
      bootstrap_pct: 100,
      last_activity: ago(30_000),
    },
    serverStatus: {
      connected: true,
      last_contact_at: ago(120_000),
      account_status: 'active',
      credits_remaining: 4.5,
    },
    account: {
      cert_hash: '9f2c4e7a1b3d5f6081726354a9b8c7d6e5f40312',
      registered_at: ago(30 * 24 * HOUR),
      credits_remaining: 4.5,
      storage_used_bytes: 1_234_567_890,
      status: 'active',
      key_file: '/home/user/.config/stashwick/stashwick-key.pem',
    },
    update: {
      current_version: '0.9.1',
      latest_version: '0.9.1',
      update_available: false,
      auto_update: true,
      channel: 'stable',
      last_checked: ago(HOUR),
    },
    /** The state that POST /updates/check?install=true leaves behind. */
    updateAfterInstall: null,
    paths: [
      {
        path: '/home/user/Documents',
        exists: true,
        is_dir: true,
        size_bytes: 52_428_800,
        file_count: 310,
      },
      {
        path: '/home/user/Pictures',
        exists: true,
        is_dir: true,
        size_bytes: 734_003_200,
        file_count: 1204,
      },
    ],
    snapshots: [sampleSnapshot()],
    /**
     * What each snapshot holds: snapshot id -> folder path -> the folder's entries (as
     * GET /snapshots/{id}/files returns them). A snapshot missing here holds nothing;
     * a folder missing is "not in the snapshot" (404).
     */
    snapshotFiles: {
      a1b2c3d4e5f60718293a4b5c6d7e8f90: defaultSnapshotTree(),
    },
    /** Comparisons: "<from id>..<to id>" -> the reply of GET /snapshots/{from}/diff/{to}. */
    snapshotDiffs: {},
    /** False: the browse and compare endpoints answer 404 as an older daemon does. */
    browseSupported: true,
    jobs: [],
    /**
     * Job sequences: job id -> list of partial job records. Each GET /jobs/{id}
     * applies the next frame to the job (the last frame sticks), so a test can
     * script "running 10%, running 60%, completed".
     */
    jobSequences: {},
    /** Frames given to the job that the next POST /backup/start or /restore/start creates. */
    nextBackupSequence: [
      { status: 'running', progress: 25 },
      { status: 'running', progress: 75 },
      { status: 'completed', progress: 100 },
    ],
    nextRestoreSequence: [
      { status: 'running', progress: 50 },
      { status: 'completed', progress: 100 },
    ],
    schedules: {
      'daily-backup': {
        type: 'backup',
        interval: '24h',
        enabled: true,
        last_run: ago(5 * HOUR),
        next_run: ahead(19 * HOUR),
      },
    },
    config: { exclude_patterns: ['*.tmp', 'node_modules/**'], missing_path_behavior: 'warn' },
    mode: {
      mode: 'simple',
      description: '',
      features: ['Automatic retention', 'Scheduled backups'],
    },
    retention: {
      keep_within_daily: '7d',
      keep_within_weekly: '',
      keep_within_monthly: '6m',
      keep_within_yearly: '',
    },
    credentials: {
      access_key_id: 'AKIAFAKE0001',
      bucket_name: 'stash-bucket',
      has_credentials: true,
      data_backend: 's3',
    },
    ltcStatus: { status: 'pending' },
    /**
     * Scripted replies that win over the built-in handlers, keyed by
     * "METHOD /path" (path without /api/v1 and without the query):
     *   { status: 503, body: 'text' | object, statusText?, delayMs?, times? }
     * A string body is sent as text/plain, anything else as JSON; `times`
     * limits how often the override answers before it is removed.
     */
    overrides: {},
    /** Milliseconds to hold the reply, keyed like overrides. */
    delays: {},
    /**
     * The desktop shell's replies for pages opened as the desktop window
     * (session `open(path, { desktop: true })`): command -> value, or
     * { error: 'text' } to fail the call. A command missing here fails as the
     * shell fails an unknown one; service:enable/disable change service:status.
     */
    bridge: {
      'service:status': { installed: false, enabled: false, active: false, detail: '' },
      'sidecar:status': { state: 'running', reason: '', exit_code: null },
      'dialog:open': '/home/user/Music',
      'key:save_copy': { path: '/home/user/Backup/stashwick-key.pem' },
      'notification:notify': null,
    },
  };
}

/** One call of the fake desktop bridge: { ok, value } or { ok: false, error }. */
function answerBridge(daemon, command, args) {
  daemon.bridgeCalls.push({ command, args, at: Date.now() });
  const replies = daemon.state.bridge;
  if (command === 'service:enable' || command === 'service:disable') {
    if (!('service:status' in replies))
      return { ok: false, error: `command "${command}" is not supported` };
    const on = command === 'service:enable';
    replies['service:status'] = { installed: on, enabled: on, active: on, detail: '' };
    return { ok: true, value: replies['service:status'] };
  }
  if (!(command in replies)) return { ok: false, error: `command "${command}" is not supported` };
  const reply = replies[command];
  if (reply && typeof reply === 'object' && 'error' in reply)
    return { ok: false, error: reply.error };
  return { ok: true, value: reply };
}

const JSON_HEADERS = { 'Content-Type': 'application/json' };

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
  '.png': 'image/png',
};

let jobCounter = 0;
const newJobId = () => `job-${Date.now().toString(36)}-${(++jobCounter).toString(36)}`;

/** Health, status and the account. */
function accountRoutes(daemon) {
  const s = () => daemon.state;
  return [
    ['GET', /^\/health$/, () => [200, { status: 'ok', timestamp: ago(0) }]],
    ['GET', /^\/status$/, () => [200, { ...s().status, backend: { registered: s().registered } }]],
    ['GET', /^\/status\/tor$/, () => [200, s().torStatus]],
    ['GET', /^\/status\/server$/, () => [200, s().serverStatus]],
    [
      'GET',
      /^\/account$/,
      () => [200, s().registered ? s().account : { status: 'not_registered' }],
    ],
    [
      'POST',
      /^\/account\/register$/,
      () => {
        s().registered = true;
        return [200, s().account];
      },
    ],
    [
      'POST',
      /^\/account\/payment$/,
      (_m, body) => [
        200,
        {
          payment_address:
            '44AFFq5kSiGBoZ4NMDwYtN18obc8AemS33DBLWs3H7otXft3XjrpDtQGv7SqSsaBYBb98uNbr2VBBEt7f2wfn3RVGQBEP3A',
          amount_xmr: (0.0613 * (body?.credits_requested ?? 1)).toFixed(12),
          credits_requested: body?.credits_requested ?? 1,
          expires_at: ahead(30 * 60_000),
        },
      ],
    ],
    [
      'POST',
      /^\/account\/payment\/ltc$/,
      () => [
        200,
        {
          payment_address: 'ltc1qg82xq5f7yh4r0x6k3g7n9c2p5w8z0a4s6d8f0',
          expires_at: ahead(30 * 60_000),
          ltc_zar_rate_locked: '1000',
          credit_price_zar: '200',
        },
      ],
    ],
    ['GET', /^\/account\/payment\/ltc\/status$/, () => [200, s().ltcStatus]],
  ];
}

/** Starting, following and cancelling jobs. */
function jobRoutes(daemon) {
  const s = () => daemon.state;
  const findJob = (id) => s().jobs.find((job) => job.id === id);
  const startJob = (type, sequence, extra) => {
    const job = {
      id: newJobId(),
      type,
      status: 'pending',
      progress: 0,
      created_at: ago(0),
      started_at: ago(0),
      ...extra,
    };
    job.job_id = job.id;
    s().jobs = [job, ...s().jobs];
    if (sequence?.length) s().jobSequences[job.id] = [...sequence];
    return [200, job];
  };

  return [
    [
      'POST',
      /^\/backup\/start$/,
      (_m, body) => startJob('backup', s().nextBackupSequence, { paths: body?.paths ?? [] }),
    ],
    [
      'POST',
      /^\/restore\/start$/,
      (_m, body) =>
        startJob('restore', s().nextRestoreSequence, {
          metadata: { snapshot_id: body?.snapshot_id, target: body?.target },
        }),
    ],
    [
      'GET',
      /^\/jobs$/,
      (_m, _b, query) => {
        const status = query.get('status');
        return [200, status ? s().jobs.filter((job) => job.status === status) : s().jobs];
      },
    ],
    [
      'GET',
      /^\/jobs\/([^/]+)$/,
      ([, id]) => {
        const job = findJob(id);
        if (!job) return [404, { error: `job ${id} not found`, code: 'not_found' }];
        const frames = s().jobSequences[id];
        if (frames?.length) {
          Object.assign(job, frames.length > 1 ? frames.shift() : frames[0]);
          if (['completed', 'failed', 'cancelled'].includes(job.status) && !job.completed_at) {
            job.completed_at = ago(0);
          }
        }
        return [200, job];
      },
    ],
    [
      'POST',
      /^\/jobs\/([^/]+)\/cancel$/,
      ([, id]) => {
        const job = findJob(id);
        if (!job) return [404, { error: `job ${id} not found`, code: 'not_found' }];
        Object.assign(job, { status: 'cancelled', completed_at: ago(0) });
        delete s().jobSequences[id];
        return [200, { status: 'cancelled' }];
      },
    ],
  ];
}

/** Snapshots: list, browse, compare, delete. */
function snapshotRoutes(daemon) {
  const s = () => daemon.state;
  return [
    ['GET', /^\/snapshots$/, () => [200, s().snapshots]],
    [
      'GET',
      /^\/snapshots\/([^/]+)\/files$/,
      ([, ref], _b, query) => {
        if (!s().browseSupported) return [404, { error: 'not found', code: 'NOT_FOUND' }];
        const snapshot =
          ref === 'latest' ? s().snapshots[0] : s().snapshots.find((c) => c.id.startsWith(ref));
        if (!snapshot) return [404, { error: 'snapshot not found', code: 'NOT_FOUND' }];
        const path = query.get('path') || '/';
        if (!path.startsWith('/')) {
          return [400, { error: `path must be absolute, got "${path}"`, code: 'INVALID_PATH' }];
        }
        const entries = (s().snapshotFiles[snapshot.id] ?? { '/': [] })[path];
        if (!entries)
          return [404, { error: `path not found in snapshot: ${path}`, code: 'NOT_FOUND' }];
        return [200, { snapshot_id: snapshot.id, path, entries }];
      },
    ],
    [
      'GET',
      /^\/snapshots\/([^/]+)\/diff\/([^/]+)$/,
      ([, from, to]) => {
        if (!s().browseSupported) return [404, { error: 'not found', code: 'NOT_FOUND' }];
        const diff = s().snapshotDiffs[`${from}..${to}`];
        return diff ? [200, diff] : [404, { error: 'snapshot not found', code: 'NOT_FOUND' }];
      },
    ],
    [
      'GET',
      /^\/snapshots\/(.+)$/,
      ([, id]) => {
        const snapshot = s().snapshots.find((candidate) => candidate.id === id);
        return snapshot
          ? [200, snapshot]
          : [404, { error: `snapshot ${id} not found`, code: 'not_found' }];
      },
    ],
    [
      'DELETE',
      /^\/snapshots\/(.+)$/,
      ([, id]) => {
        const before = s().snapshots.length;
        s().snapshots = s().snapshots.filter((candidate) => candidate.id !== id);
        return s().snapshots.length < before
          ? [204, undefined]
          : [404, { error: `snapshot ${id} not found`, code: 'not_found' }];
      },
    ],
  ];
}

/** Backup schedules. */
function scheduleRoutes(daemon) {
  const s = () => daemon.state;
  return [
    ['GET', /^\/schedules$/, () => [200, s().schedules]],
    [
      'POST',
      /^\/schedules$/,
      (_m, body) => {
        const { name, ...schedule } = body ?? {};
        if (!name) return [400, { error: 'schedule name is required' }];
        s().schedules = { ...s().schedules, [name]: schedule };
        return [201, { status: 'created' }];
      },
    ],
    [
      'PUT',
      /^\/schedules\/([^/]+)$/,
      ([, encoded], body) => {
        const name = decodeURIComponent(encoded);
        if (!s().schedules[name]) return [404, { error: `schedule ${name} not found` }];
        s().schedules[name] = { ...s().schedules[name], ...body };
        return [200, { status: 'updated' }];
      },
    ],
    [
      'DELETE',
      /^\/schedules\/([^/]+)$/,
      ([, encoded]) => {
        const name = decodeURIComponent(encoded);
        if (!s().schedules[name]) return [404, { error: `schedule ${name} not found` }];
        const { [name]: _removed, ...rest } = s().schedules;
        s().schedules = rest;
        return [204, undefined];
      },
    ],
    [
      'POST',
      /^\/schedules\/([^/]+)\/trigger$/,
      ([, encoded]) => {
        const name = decodeURIComponent(encoded);
        const schedule = s().schedules[name];
        if (!schedule) return [404, { error: `schedule ${name} not found` }];
        schedule.last_run = ago(0);
        return [202, { status: 'triggered' }];
      },
    ],
  ];
}

/** Configuration, mode, paths, retention and credentials. */
function settingsRoutes(daemon) {
  const s = () => daemon.state;
  const paths = () => ({ paths: s().paths, total_paths: s().paths.length });
  return [
    ['GET', /^\/config$/, () => [200, s().config]],
    [
      'PUT',
      /^\/config$/,
      (_m, body) => {
        s().config = { ...s().config, ...body };
        return [200, s().config];
      },
    ],
    ['GET', /^\/mode$/, () => [200, s().mode]],
    [
      'PUT',
      /^\/mode$/,
      (_m, body) => {
        if (!body?.acknowledge) return [400, { error: 'mode change must be acknowledged' }];
        s().mode = { ...s().mode, mode: body.mode };
        return [200, s().mode];
      },
    ],
    ['GET', /^\/paths$/, () => [200, paths()]],
    [
      'POST',
      /^\/paths$/,
      (_m, body) => {
        // Like the reference daemon, "~/" means the daemon's own home.
        if (body?.path === '~' || body?.path?.startsWith('~/')) {
          body = { ...body, path: `/home/user${body.path.slice(1)}` };
        }
        if (!body?.path?.startsWith('/')) return [400, { error: 'path must be absolute' }];
        if (s().paths.some((entry) => entry.path === body.path)) {
          return [409, { error: 'path already configured' }];
        }
        s().paths = [...s().paths, { path: body.path, exists: true, is_dir: true }];
        return [200, paths()];
      },
    ],
    [
      'DELETE',
      /^\/paths$/,
      (_m, body) => {
        s().paths = s().paths.filter((entry) => entry.path !== body?.path);
        return [200, paths()];
      },
    ],
    ['GET', /^\/retention$/, () => [200, s().retention]],
    ['GET', /^\/credentials$/, () => [200, s().credentials]],
    [
      'POST',
      /^\/credentials\/rotate$/,
      () => {
        const key = `AKIAFAKE${String(Date.now() % 10_000).padStart(4, '0')}`;
        s().credentials = { ...s().credentials, access_key_id: key };
        return [
          200,
          { status: 'rotated', access_key: key, access_key_id: key, rotated_at: ago(0) },
        ];
      },
    ],
  ];
}

/** Updates of the program. */
function updateRoutes(daemon) {
  const s = () => daemon.state;
  return [
    ['GET', /^\/updates\/status$/, () => [200, s().update]],
    [
      'POST',
      /^\/updates\/check$/,
      (_m, _b, query) => {
        if (query.get('install') === 'true' && s().updateAfterInstall) {
          s().update = s().updateAfterInstall;
        }
        s().update = { ...s().update, last_checked: ago(0) };
        return [200, s().update];
      },
    ],
    [
      'PUT',
      /^\/updates\/config$/,
      (_m, body) => {
        s().update = { ...s().update, auto_update: !!body?.auto_update };
        return [200, { auto_update: s().update.auto_update, channel: s().update.channel }];
      },
    ],
  ];
}

/**
 * The API, as a table of [method, path pattern, handler]. Handlers return
 * [status, body]; the first entry whose method and pattern match answers.
 */
function routes(daemon) {
  return [
    ...accountRoutes(daemon),
    ...jobRoutes(daemon),
    ...snapshotRoutes(daemon),
    ...scheduleRoutes(daemon),
    ...settingsRoutes(daemon),
    ...updateRoutes(daemon),
  ];
}

async function readBody(req) {
  const chunks = [];
  for await (const chunk of req) chunks.push(chunk);
  const text = Buffer.concat(chunks).toString('utf8');
  if (!text) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

function send(res, status, body, statusText) {
  if (body === undefined || status === 204) {
    res.writeHead(status, statusText);
    res.end();
  } else if (typeof body === 'string') {
    res.writeHead(status, statusText, { 'Content-Type': 'text/plain; charset=utf-8' });
    res.end(body);
  } else {
    res.writeHead(status, statusText, JSON_HEADERS);
    res.end(JSON.stringify(body));
  }
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** An API request: scripted failures and overrides first, then the route table. */
async function handleApi(daemon, table, req, res, path, query) {
  const body = await readBody(req);
  daemon.requests.push({
    method: req.method,
    path,
    query: query.toString(),
    body,
    at: Date.now(),
  });
  const { state } = daemon;
  if (state.down) {
    req.socket.destroy();
    return;
  }
  const key = `${req.method} ${path}`;
  if (state.delays[key]) await sleep(state.delays[key]);
  const override = state.overrides[key];
  if (override) {
    if (override.delayMs) await sleep(override.delayMs);
    if (override.times !== undefined && --override.times <= 0) delete state.overrides[key];
    send(res, override.status ?? 200, override.body, override.statusText);
    return;
  }
  for (const [method, pattern, handler] of table) {
    if (method !== req.method) continue;
    const match = pattern.exec(path);
    if (!match) continue;
    const [status, reply] = handler(match, body, query);
    send(res, status, reply);
    return;
  }
  send(res, 404, { error: `no such endpoint: ${req.method} ${path}`, code: 'not_found' });
}

/** The tests' control API: read or patch the state, reset, bridge calls, request log. */
async function handleControl(daemon, req, res, path) {
  const body = await readBody(req);
  if (path === '/state' && req.method === 'GET') return send(res, 200, daemon.state);
  if (path === '/state' && req.method === 'PATCH') {
    daemon.set(body ?? {});
    return send(res, 200, daemon.state);
  }
  if (path === '/reset' && req.method === 'POST') {
    daemon.reset();
    return send(res, 204);
  }
  if (path === '/bridge' && req.method === 'POST') {
    return send(res, 200, answerBridge(daemon, body?.command, body?.args));
  }
  if (path === '/requests' && req.method === 'GET') return send(res, 200, daemon.requests);
  if (path === '/requests' && req.method === 'DELETE') {
    daemon.requests = [];
    return send(res, 204);
  }
  send(res, 404, { error: 'unknown control request' });
}

/** A file of the built interface under root; anything else is the page itself. */
async function serveFile(root, res, path) {
  // Deep links load the page.
  let file = normalize(join(root, decodeURIComponent(path)));
  if (
    !file.startsWith(root + sep) ||
    !(await stat(file).then(
      (st) => st.isFile(),
      () => false,
    ))
  ) {
    file = join(root, 'index.html');
  }
  let content;
  try {
    content = await readFile(file);
  } catch {
    return send(res, 500, 'The interface is not built: run "npm run build" in desktop/web.');
  }
  res.writeHead(200, {
    'Content-Type': CONTENT_TYPES[extname(file)] ?? 'application/octet-stream',
    'Content-Security-Policy': DESKTOP_CSP,
    'Cache-Control': 'no-store',
  });
  res.end(content);
}

export async function startFakeDaemon({
  distDir = DEFAULT_DIST,
  port = 0,
  host = '127.0.0.1',
} = {}) {
  const daemon = {
    state: defaultState(),
    /** Every API request as { method, path, query, body, at }. */
    requests: [],
    /** Every desktop bridge call as { command, args, at }. */
    bridgeCalls: [],
    set(patch) {
      Object.assign(daemon.state, patch);
    },
    reset() {
      daemon.state = defaultState();
      daemon.requests = [];
      daemon.bridgeCalls = [];
    },
    /** Requests matching a method and path (without /api/v1), e.g. count('GET', '/health'). */
    count(method, path) {
      return daemon.requests.filter((r) => r.method === method && r.path === path).length;
    },
  };
  const table = routes(daemon);
  const root = resolve(distDir);
  const server = createServer((req, res) => {
    // No connection reuse: a browser retries a request whose reused connection
    // drops, which would double every attempt while the daemon is "down".
    res.setHeader('Connection', 'close');
    const url = new URL(req.url ?? '/', 'http://fake');
    const handle = url.pathname.startsWith('/api/v1/')
      ? handleApi(daemon, table, req, res, url.pathname.slice('/api/v1'.length), url.searchParams)
      : url.pathname.startsWith('/__control/')
        ? handleControl(daemon, req, res, url.pathname.slice('/__control'.length))
        : serveFile(root, res, url.pathname);
    handle.catch((failure) => {
      if (!res.headersSent) send(res, 500, { error: String(failure?.message ?? failure) });
      else res.destroy();
    });
  });

  await new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, host, done);
  });
  const { port: boundPort } = server.address();
  daemon.port = boundPort;
  daemon.url = `http://${host}:${boundPort}`;
  daemon.close = () =>
    new Promise((done) => {
      server.closeAllConnections();
      server.close(() => done());
    });
  return daemon;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const portIndex = args.indexOf('--port');
  const daemon = await startFakeDaemon({
    port: portIndex >= 0 ? Number(args[portIndex + 1]) : 8080,
  });
  if (args.includes('--unregistered')) daemon.set({ registered: false });
  console.log(
    `fake daemon serving the interface at ${daemon.url}/ (control API at ${daemon.url}/__control/state)`,
  );
}
