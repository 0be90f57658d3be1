import { act, render, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { healthyDaemon, installFakeFetch } from '../test/fakeFetch';
import { BACKEND_REFRESH_MS, BackendProvider, useBackend } from './BackendProvider';

const wrapper = ({ children }: { children: ReactNode }) => (
  <BackendProvider>{children}</BackendProvider>
);

/** Lets every pending promise and the state updates they cause settle. */
const settle = () => act(async () => {});

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

describe('refresh', () => {
  test('starts loading, then holds every reply of a healthy daemon', async () => {
    installFakeFetch(healthyDaemon());
    const { result } = renderHook(useBackend, { wrapper });
    expect(result.current).toMatchObject({
      isLoading: true,
      isConnected: false,
      hasEverConnected: false,
    });
    await settle();
    expect(result.current).toMatchObject({
      isLoading: false,
      isConnected: true,
      hasEverConnected: true,
      error: null,
      status: { version: '0.9.1' },
      torStatus: { connected: true },
      serverStatus: { connected: true },
      account: { status: 'active' },
    });
  });

  test.each([
    [
      'health unreachable',
      { 'GET /health': new TypeError('Failed to fetch') },
      { isConnected: false, hasEverConnected: false, error: 'Failed to fetch', status: null },
      ['GET /health'],
    ],
    [
      'status failing after a good health check',
      { 'GET /status': { status: 500, body: { error: 'status store unavailable' } } },
      {
        isConnected: false,
        hasEverConnected: true,
        error: 'status store unavailable',
        status: null,
      },
      ['GET /health', 'GET /status'],
    ],
    [
      'a failure that is not an error value',
      { 'GET /health': { reject: 'nope' } },
      { isConnected: false, error: 'Failed to connect to backend' },
      ['GET /health'],
    ],
    [
      'Tor status failing',
      { 'GET /status/tor': { status: 503, statusText: 'Service Unavailable' } },
      {
        isConnected: true,
        error: null,
        torStatus: null,
        serverStatus: { connected: true },
        account: { status: 'active' },
      },
      undefined,
    ],
    [
      'server status and account failing',
      {
        'GET /status/server': new TypeError('Failed to fetch'),
        'GET /account': { status: 500, body: {} },
      },
      {
        isConnected: true,
        error: null,
        torStatus: { connected: true },
        serverStatus: null,
        account: null,
      },
      undefined,
    ],
  ])('%s', async (_name, failures, expected, requestsMade) => {
    const fake = installFakeFetch({ ...healthyDaemon(), ...failures });
    const { result } = renderHook(useBackend, { wrapper });
    await settle();
    expect(result.current).toMatchObject({ isLoading: false, ...expected });
    if (requestsMade) {
      expect(fake.calls.map((call) => `${call.method} ${call.path}`)).toEqual(requestsMade);
    }
  });

  test('a failed refresh keeps the last values and logs the failure', async () => {
    const fake = installFakeFetch(healthyDaemon());
    const { result } = renderHook(useBackend, { wrapper });
    await settle();
    fake.route({ 'GET /health': new TypeError('Failed to fetch') });
    await act(() => result.current.refresh());
    expect(result.current).toMatchObject({
      isConnected: false,
      hasEverConnected: true,
      error: 'Failed to fetch',
      status: { version: '0.9.1' },
      account: { status: 'active' },
    });
    expect(console.error).toHaveBeenCalledWith('Backend connection error:', expect.any(TypeError));
  });

  test('each refresh starts by clearing the error', async () => {
    const fake = installFakeFetch({
      ...healthyDaemon(),
      'GET /status': { status: 500, body: { error: 'x' } },
    });
    const { result } = renderHook(useBackend, { wrapper });
    await settle();
    expect(result.current.error).toBe('x');
    fake.route({ 'GET /status': { body: { version: '2' } } });
    await act(() => result.current.refresh());
    expect(result.current).toMatchObject({
      error: null,
      isConnected: true,
      status: { version: '2' },
    });
  });

  test('refreshes every 10 s until unmounted, even while the daemon is down', async () => {
    const fake = installFakeFetch({ 'GET /health': new TypeError('Failed to fetch') });
    const { unmount } = renderHook(useBackend, { wrapper });
    await settle();
    expect(fake.count('GET', '/health')).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(BACKEND_REFRESH_MS - 1));
    expect(fake.count('GET', '/health')).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(fake.count('GET', '/health')).toBe(2);
    await act(() => vi.advanceTimersByTimeAsync(BACKEND_REFRESH_MS * 3));
    expect(fake.count('GET', '/health')).toBe(5);
    unmount();
    await act(() => vi.advanceTimersByTimeAsync(BACKEND_REFRESH_MS * 3));
    expect(fake.count('GET', '/health')).toBe(5);
  });

  test('the error of a JSON reply without an error text still counts as a failure', async () => {
    installFakeFetch({ ...healthyDaemon(), 'GET /status': { status: 500, body: {} } });
    const { result } = renderHook(useBackend, { wrapper });
    await settle();
    expect(result.current).toMatchObject({ isConnected: false, error: '' });
  });

  test('offers the endpoint operations to screens', async () => {
    installFakeFetch(healthyDaemon());
    const { result } = renderHook(useBackend, { wrapper });
    await settle();
    for (const name of [
      'startBackup',
      'listJobs',
      'getPaths',
      'triggerSchedule',
      'updateMode',
    ] as const) {
      expect(result.current[name]).toBeTypeOf('function');
    }
  });
});

test('reading the state outside the provider is a programming error', () => {
  function Reader() {
    useBackend();
    return null;
  }
  vi.spyOn(console, 'error').mockImplementation(() => {});
  expect(() => render(<Reader />)).toThrow('useBackend must be used within a BackendProvider');
});
