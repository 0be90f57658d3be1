import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { JobResponse } from '../api/types';
import { renderWithProviders } from '../test/render';
import { DashboardScreen } from './DashboardScreen';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const tileValue = (label: string) =>
  document.querySelector(`[data-tile="${label}"] > p`)?.textContent;

function renderDashboard(backend = {}) {
  const listJobs = vi.fn(async (): Promise<JobResponse[]> => []);
  const getCredentials = vi.fn(async () => ({ data_backend: 's3' }));
  const result = renderWithProviders(<DashboardScreen />, {
    backend: { listJobs, getCredentials, ...backend },
  });
  return { ...result, listJobs, getCredentials };
}

test('polls jobs and credentials every 5 s while shown and stops when left', async () => {
  const { listJobs, getCredentials, unmount } = renderDashboard();
  await advance(0);
  expect(listJobs).toHaveBeenCalledTimes(1);
  expect(getCredentials).toHaveBeenCalledTimes(1);
  expect(listJobs).toHaveBeenCalledWith();
  await advance(5_000);
  expect(listJobs).toHaveBeenCalledTimes(2);
  unmount();
  await advance(20_000);
  expect(listJobs).toHaveBeenCalledTimes(2);
});

test('shows the active jobs and the first five finished ones; failures keep what is shown', async () => {
  const jobs: JobResponse[] = [
    { id: 'c', type: 'backup', status: 'cancelled' },
    { id: 'r', type: 'backup', status: 'running', progress: 40 },
    { id: 'p', type: 'restore', status: 'pending', progress: 0 },
    ...Array.from({ length: 12 }, (_, i) => ({
      id: `f${i}`,
      type: i === 0 ? 'restore' : 'backup',
      status: i === 1 ? 'failed' : 'completed',
      created_at: new Date(Date.now() - (i + 1) * 3_600_000).toISOString(),
    })),
  ];
  const { listJobs, getCredentials } = renderDashboard();
  listJobs.mockResolvedValue(jobs);
  await advance(5_000);

  const active = screen.getByRole('heading', { name: 'Active Operations' }).closest('section')!;
  expect(within(active).getAllByRole('progressbar')).toHaveLength(2);
  const recent = within(screen.getByRole('list', { name: 'Recent jobs' })).getAllByRole('listitem');
  expect(recent.map((row) => row.textContent)).toEqual([
    'Restore1 hour agocompleted',
    'Backup2 hours agofailed',
    'Backup3 hours agocompleted',
    'Backup4 hours agocompleted',
    'Backup5 hours agocompleted',
  ]);
  expect(tileValue('Data Backend')).toBe('S3 via Tor');

  listJobs.mockRejectedValue(new Error('daemon busy'));
  getCredentials.mockRejectedValue(new Error('no credentials'));
  vi.spyOn(console, 'error').mockImplementation(() => {});
  await advance(5_000);
  expect(screen.getAllByRole('listitem').length).toBeGreaterThanOrEqual(5);
  expect(tileValue('Data Backend')).toBe('S3 via Tor');
  expect(console.error).toHaveBeenCalledWith('Failed to fetch dashboard data:', expect.any(Error));
});

test('without any credentials reply the data backend reads "REST via Tor"', async () => {
  renderDashboard({ getCredentials: vi.fn(async () => Promise.reject(new Error('down'))) });
  await advance(0);
  expect(tileValue('Data Backend')).toBe('REST via Tor');
  expect(screen.getByText('No recent activity')).toBeTruthy();
});

describe('tiles and status cards', () => {
  test.each([
    [{ credits_remaining: 0.5, status: 'active' }, true],
    [{ credits_remaining: 1, status: 'active' }, false],
    [null, false],
  ])('account %o: low-credit warning %s', async (account, warned) => {
    renderDashboard({ account });
    await advance(0);
    expect(!!screen.queryByText('Low Credits')).toBe(warned);
  });

  test('no account, Tor or server status: the fallback values and no detail rows', async () => {
    renderDashboard({ account: null, torStatus: null, serverStatus: null, isConnected: false });
    await advance(0);
    expect(tileValue('Account')).toBe('Unknown');
    expect(tileValue('Credits')).toBe('0.00');
    expect(tileValue('Storage Used')).toBe('0 B');
    expect(tileValue('Connection')).toBe('Disconnected');
    expect(screen.getByText('Backend Not Connected')).toBeTruthy();
    expect(screen.getByText('Disconnected', { selector: 'dd span' })).toBeTruthy();
    expect(screen.getByText('Unreachable')).toBeTruthy();
    expect(screen.queryByText('Bootstrap')).toBeNull();
    expect(screen.queryByText('Account Status')).toBeNull();
  });

  test.each([
    [100, 'bg-green-600'],
    [99, 'bg-primary-600'],
  ])('a bootstrap of %i%% draws a %s bar', async (pct, fill) => {
    renderDashboard({ torStatus: { connected: true, bootstrap_pct: pct, circuit_count: 3 } });
    await advance(0);
    const bar = screen.getByRole('progressbar', { name: 'Tor bootstrap' });
    expect((bar.firstElementChild as HTMLElement).className).toContain(fill);
  });

  test('an empty account status on the server shows the grey badge "unknown"', async () => {
    renderDashboard({
      serverStatus: { connected: true, account_status: '', credits_remaining: 2 },
    });
    await advance(0);
    expect(screen.getByText('unknown').dataset.tone).toBe('grey');
    expect(screen.getByText('Reachable')).toBeTruthy();
  });
});

test.each([
  [
    'missing',
    "repository not found at /media/usb/backups; is the disk mounted? (to start a new, empty repository there instead, run 'stashwick repository set /media/usb/backups')",
  ],
  [
    'another one in its place',
    'the repository at /media/usb/backups is not the one this device backs up to (its id is 1234abcd, expected 9876fedc); is the right disk mounted?',
  ],
])("a repository that is %s is shown with the daemon's words", async (_, message) => {
  renderDashboard({
    status: { backend: { registered: true }, repository: { kind: 'local', error: message } },
  });
  await advance(0);
  const alert = screen.getByText('Backup Repository Not Available').closest('[data-alert]')!;
  expect(alert.getAttribute('data-alert')).toBe('error');
  expect(alert.textContent).toContain(message);
  expect(within(alert as HTMLElement).getByRole('link', { name: 'Settings' })).toBeTruthy();
  expect(document.querySelector('[data-tile="Data Backend"]')?.textContent).toContain(
    'Not available',
  );
});

test('a usable repository raises no repository alert', async () => {
  renderDashboard({ status: { repository: { kind: 'local', location: '/backups' } } });
  await advance(0);
  expect(screen.queryByText('Backup Repository Not Available')).toBeNull();
  expect(tileValue('Data Backend')).toBe('Local folder');
});

test('"Refresh" runs the shared refresh and then toasts', async () => {
  const { backend } = renderDashboard();
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
  });
  expect(backend.refresh).toHaveBeenCalledTimes(1);
  expect(screen.getByRole('alert').textContent).toContain('Dashboard refreshed');
});
