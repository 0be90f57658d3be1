// A stand-in for `fetch` in unit tests: answers by "METHOD /path" (the path
// after /api/v1, query included) from a table, and records every call.
import { vi } from 'vitest';

export interface FakeReply {
  status?: number;
  statusText?: string;
  /** A string is sent as is; anything else as JSON. Absent means an empty body. */
  body?: unknown;
}

/** Fails the request with any value, also one that is not an Error. */
export interface FakeRejection {
  reject: unknown;
}

/** A reply, a function of the request body giving one, or an Error to fail the request with. */
export type FakeRoute =
  FakeReply | Error | FakeRejection | ((body: unknown) => FakeReply | Error | FakeRejection);

export interface FakeCall {
  method: string;
  path: string;
  url: string;
  headers: Record<string, string>;
  body: unknown;
}

export function installFakeFetch(routes: Record<string, FakeRoute>) {
  const calls: FakeCall[] = [];
  const fetchMock = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = String(input);
    const path = url.replace(/^.*\/api\/v1/, '');
    const method = init.method ?? 'GET';
    const body = typeof init.body === 'string' ? JSON.parse(init.body) : undefined;
    calls.push({
      method,
      path,
      url,
      headers: { ...(init.headers as Record<string, string>) },
      body,
    });

    const route = routes[`${method} ${path}`];
    if (route === undefined)
      throw new TypeError(`Failed to fetch (no fake route for ${method} ${path})`);
    const reply = typeof route === 'function' ? route(body) : route;
    if (reply instanceof Error) throw reply;
    if ('reject' in reply) throw reply.reject;
    const status = reply.status ?? 200;
    const text =
      reply.body === undefined
        ? null
        : typeof reply.body === 'string'
          ? reply.body
          : JSON.stringify(reply.body);
    return new Response(status === 204 ? null : text, {
      status,
      statusText: reply.statusText ?? '',
    });
  });
  vi.stubGlobal('fetch', fetchMock);
  return {
    calls,
    fetchMock,
    /** Replaces or adds routes for the rest of the test. */
    route(more: Record<string, FakeRoute>) {
      Object.assign(routes, more);
    },
    count(method: string, path: string) {
      return calls.filter((call) => call.method === method && call.path === path).length;
    },
  };
}

/** The routes of a healthy daemon with a registered account. */
export function healthyDaemon(): Record<string, FakeRoute> {
  return {
    'GET /health': { body: { status: 'ok' } },
    'GET /status': { body: { status: 'running', version: '0.9.1', backend: { registered: true } } },
    'GET /status/tor': { body: { connected: true, bootstrap_pct: 100, circuit_count: 3 } },
    'GET /status/server': { body: { connected: true, account_status: 'active' } },
    'GET /account': { body: { status: 'active', credits_remaining: 3, storage_used_bytes: 1024 } },
    'GET /updates/status': { body: { current_version: '0.9.1', auto_update: true } },
  };
}
