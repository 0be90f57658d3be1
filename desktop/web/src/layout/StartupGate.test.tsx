import { fireEvent, screen } from '@testing-library/react';
import { useLocation } from 'react-router-dom';
import { describe, expect, test, vi } from 'vitest';
import type { BackendSnapshot } from '../state/BackendProvider';
import { initialBackendSnapshot } from '../state/BackendProvider';
import { healthyDaemon, installFakeFetch } from '../test/fakeFetch';
import { renderWithProviders } from '../test/render';
import { gateView, sidecarProblem, StartupGate, timeoutProblem } from './StartupGate';

const connected: BackendSnapshot = {
  ...initialBackendSnapshot,
  isLoading: false,
  isConnected: true,
  hasEverConnected: true,
  status: { version: '0.9.1' },
  account: { status: 'active' },
};

describe('gate rows', () => {
  test.each<[string, Partial<BackendSnapshot>, string]>([
    ['the first refresh is running', { isLoading: true }, 'waiting'],
    ['loading even with a status held', { isLoading: true, error: null }, 'waiting'],
    [
      'never connected and failing',
      { hasEverConnected: false, error: 'Failed to fetch', status: null },
      'waiting',
    ],
    ['never connected, no status', { hasEverConnected: false, status: null }, 'waiting'],
    [
      'connected once, now failing',
      { error: 'Failed to fetch', isConnected: false },
      'connection-error',
    ],
    ['connected once, error without text', { error: '' }, 'connection-error'],
    ['connected once, status never read', { status: null }, 'connection-error'],
    ['account not registered', { account: { status: 'not_registered' } }, 'setup'],
    ['status says not registered', { status: { backend: { registered: false } } }, 'setup'],
    [
      'status says registered, account unknown',
      { status: { backend: { registered: true } }, account: null },
      'main',
    ],
    ['status without a backend member', { status: { version: '1' }, account: null }, 'main'],
    ['a registered account', {}, 'main'],
  ])('%s -> %s', (_name, patch, expected) => {
    expect(gateView({ ...connected, ...patch })).toBe(expected);
  });
});

describe('the end of the wait', () => {
  const neverConnected = {
    ...connected,
    hasEverConnected: false,
    error: 'Failed to fetch',
    status: null,
  };

  test('a reason turns the waiting screen into the connection error, but not while loading', () => {
    expect(gateView(neverConnected, { reason: 'gone' })).toBe('connection-error');
    expect(gateView({ ...neverConnected, isLoading: true }, { reason: 'gone' })).toBe('waiting');
    expect(gateView(connected, { reason: 'gone' })).toBe('main');
  });

  test.each([
    [{ state: 'running' }, null],
    [{ state: 'external' }, null],
    [
      { state: 'failed', reason: 'stashwick-backend not found' },
      'The backup daemon could not be started: stashwick-backend not found',
    ],
    [
      { state: 'exited', reason: 'port in use', exit_code: 1 },
      'The backup daemon exited (exit status 1): port in use',
    ],
    [{ state: 'exited', exit_code: null }, 'The backup daemon exited'],
  ])('sidecar %o -> %s', (sidecar, text) => {
    expect(sidecarProblem(sidecar)).toBe(text);
  });

  test('the timeout names the last failure', () => {
    expect(timeoutProblem('Failed to fetch')).toBe(
      'No backup daemon answered within a minute (Failed to fetch).',
    );
  });
});

function Where() {
  return <output data-testid="path">{useLocation().pathname}</output>;
}

function renderGate(route: string, backend: Partial<BackendSnapshot>) {
  return renderWithProviders(
    <>
      <StartupGate />
      <Where />
    </>,
    { route, backend: { ...connected, ...backend } },
  );
}

describe('what the gate shows', () => {
  test('the waiting screen', () => {
    renderGate('/', { isLoading: true });
    expect(screen.getByText('Establishing a private, secure connection…')).toBeTruthy();
  });

  test('the connection error with the failure text, and Retry runs a refresh', () => {
    const { backend } = renderGate('/', { error: 'Failed to fetch' });
    expect(screen.getByRole('heading', { name: 'Connection Error' })).toBeTruthy();
    expect(screen.getByText('Failed to fetch')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Retry Connection' }));
    expect(backend.refresh).toHaveBeenCalledTimes(1);
  });

  test('the connection error falls back to a fixed text', () => {
    renderGate('/', { status: null });
    expect(screen.getByText('Unable to connect to the backup service')).toBeTruthy();
  });

  test.each(['/', '/backup', '/setup', '/no/such'])(
    'not registered: %s goes to /setup',
    (route) => {
      renderGate(route, { account: { status: 'not_registered' } });
      expect(screen.getByTestId('path').textContent).toBe('/setup');
      expect(screen.getByRole('heading', { level: 1, name: 'Quillmoor' })).toBeTruthy();
      expect(screen.getByRole('button', { name: 'Get Started' })).toBeTruthy();
      expect(screen.queryByRole('navigation')).toBeNull();
    },
  );

  test.each([
    ['/', '/', 'Dashboard'],
    ['/setup', '/', 'Dashboard'],
    ['/unknown', '/', 'Dashboard'],
    ['/backup', '/backup', 'Backup'],
    ['/restore', '/restore', 'Restore'],
    ['/snapshots', '/snapshots', 'Snapshots'],
    ['/jobs', '/jobs', 'Jobs'],
    ['/account', '/account', 'Account'],
    ['/settings', '/settings', 'Settings'],
  ])('registered: %s shows %s', async (route, path, title) => {
    installFakeFetch(healthyDaemon());
    vi.spyOn(console, 'error').mockImplementation(() => {});
    renderGate(route, {});
    expect(screen.getByTestId('path').textContent).toBe(path);
    // Screens that load first show their title once the load has ended.
    expect(await screen.findByRole('heading', { level: 1, name: title })).toBeTruthy();
    expect(screen.getByRole('navigation', { name: 'Main' })).toBeTruthy();
  });
});
