import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { installFakeFetch } from '../test/fakeFetch';
import { UPDATE_REFRESH_MS, UpdateProvider, useUpdates } from './UpdateProvider';

const wrapper = ({ children }: { children: ReactNode }) => (
  <UpdateProvider>{children}</UpdateProvider>
);
const settle = () => act(async () => {});

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

test('reads the status at start and hourly; a failed read keeps the state and sets the error', async () => {
  const fake = installFakeFetch({
    'GET /updates/status': { body: { current_version: '0.9.1', auto_update: true } },
  });
  const { result } = renderHook(useUpdates, { wrapper });
  expect(result.current.loading).toBe(true);
  await settle();
  expect(result.current).toMatchObject({
    loading: false,
    error: null,
    state: { current_version: '0.9.1' },
  });

  fake.route({ 'GET /updates/status': { status: 502, statusText: 'Bad Gateway' } });
  await act(() => vi.advanceTimersByTimeAsync(UPDATE_REFRESH_MS));
  expect(fake.count('GET', '/updates/status')).toBe(2);
  expect(result.current).toMatchObject({
    error: 'HTTP 502: Bad Gateway',
    state: { current_version: '0.9.1' },
  });

  fake.route({ 'GET /updates/status': { body: { current_version: '1.0.0' } } });
  await act(() => result.current.refresh());
  expect(result.current).toMatchObject({ error: null, state: { current_version: '1.0.0' } });
});

test('loading ends after a first read that fails', async () => {
  installFakeFetch({ 'GET /updates/status': new TypeError('Failed to fetch') });
  const { result } = renderHook(useUpdates, { wrapper });
  await settle();
  expect(result.current).toMatchObject({ loading: false, state: null, error: 'Failed to fetch' });
});

test('install replaces the state with the reply; setAutoUpdate stores then updates the held state', async () => {
  const fake = installFakeFetch({
    'GET /updates/status': {
      body: { current_version: '0.9.1', auto_update: true, update_available: true },
    },
    'POST /updates/check?install=true': {
      body: { current_version: '1.0.0', auto_update: true, update_available: false },
    },
    'PUT /updates/config': { body: {} },
  });
  const { result } = renderHook(useUpdates, { wrapper });
  await settle();
  await act(() => result.current.install());
  expect(result.current.state).toEqual({
    current_version: '1.0.0',
    auto_update: true,
    update_available: false,
  });
  await act(() => result.current.setAutoUpdate(false));
  expect(fake.calls.at(-1)).toMatchObject({
    method: 'PUT',
    path: '/updates/config',
    body: { auto_update: false },
  });
  expect(result.current.state?.auto_update).toBe(false);

  fake.route({ 'PUT /updates/config': { status: 500, body: { error: 'read-only config' } } });
  await expect(result.current.setAutoUpdate(true)).rejects.toThrow('read-only config');
  expect(result.current.state?.auto_update).toBe(false);
});
