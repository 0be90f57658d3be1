import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { Briefcase } from 'lucide-react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { APIError } from '../api';
import type { JobResponse } from '../api/types';
import { renderWithProviders } from '../test/render';
import { JobsScreen } from './JobsScreen';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const toasts = () => screen.queryAllByRole('alert').map((toast) => toast.textContent);
const card = (id: string) => document.querySelector(`[data-job="${id}"]`) as HTMLElement;
const minutesAgo = (minutes: number) => new Date(Date.now() - minutes * 60_000).toISOString();

const RUNNING: JobResponse = {
  id: 'run-1',
  type: 'backup',
  status: 'running',
  progress: 35,
  created_at: minutesAgo(3),
  started_at: minutesAgo(2),
  paths: ['/home/me/docs'],
};
const DONE: JobResponse = {
  id: 'done-1',
  type: 'verify',
  status: 'completed',
  progress: 100,
  created_at: minutesAgo(90),
  started_at: minutesAgo(90),
  completed_at: minutesAgo(60),
  metadata: {},
};

async function renderJobs(backend = {}) {
  const ops = {
    listJobs: vi.fn(async (): Promise<JobResponse[]> => [RUNNING, DONE]),
    getJob: vi.fn(async (id: string): Promise<JobResponse> => ({ ...RUNNING, id })),
    cancelJob: vi.fn(async () => {}),
    ...backend,
  };
  const result = renderWithProviders(<JobsScreen />, { backend: ops });
  await advance(0);
  return { ...result, ...ops };
}

test('reloads every 2 s while an active job is listed, and stops when none is', async () => {
  const { listJobs, unmount } = await renderJobs();
  expect(listJobs).toHaveBeenCalledTimes(1);
  expect(listJobs).toHaveBeenLastCalledWith(undefined);
  await advance(2_000);
  expect(listJobs).toHaveBeenCalledTimes(2);

  listJobs.mockResolvedValue([{ ...RUNNING, status: 'completed', completed_at: minutesAgo(0) }]);
  await advance(2_000);
  expect(listJobs).toHaveBeenCalledTimes(3);
  await advance(10_000);
  expect(listJobs).toHaveBeenCalledTimes(3);
  unmount();
});

test('a failing reload keeps the list, shows the error, and automatic reloads go on', async () => {
  const { listJobs } = await renderJobs();
  listJobs.mockRejectedValue(new APIError('job store locked', 503));
  await advance(2_000);
  expect(screen.getByText('job store locked')).toBeTruthy();
  expect(card('run-1')).toBeTruthy();
  await advance(2_000);
  expect(listJobs).toHaveBeenCalledTimes(3);
});

test('a filter asks the daemon for that status only; with no active job listed nothing reloads', async () => {
  const { listJobs } = await renderJobs();
  listJobs.mockResolvedValue([DONE]);
  fireEvent.click(screen.getByRole('button', { name: 'Completed' }));
  await advance(0);
  expect(listJobs).toHaveBeenLastCalledWith('completed');
  expect(screen.getByRole('button', { name: 'Completed' }).getAttribute('aria-pressed')).toBe(
    'true',
  );
  const calls = listJobs.mock.calls.length;
  await advance(10_000);
  expect(listJobs).toHaveBeenCalledTimes(calls);

  listJobs.mockResolvedValue([]);
  fireEvent.click(screen.getByRole('button', { name: 'Pending' }));
  await advance(0);
  expect(screen.getByText('No Jobs Found')).toBeTruthy();
  expect(screen.getByText('No pending jobs found.')).toBeTruthy();
});

test('cards: an unknown type shows a briefcase and its own name; finished jobs show their duration', async () => {
  await renderJobs();
  const done = card('done-1');
  expect(within(done).getByText('Verify')).toBeTruthy();
  expect(within(done).getByText('Finished 1 hour ago · Duration: 30m 0s')).toBeTruthy();
  const { container } = render(<Briefcase aria-hidden="true" />);
  expect(done.querySelector('svg')!.innerHTML).toBe(container.querySelector('svg')!.innerHTML);
  expect(within(done).queryByRole('button', { name: 'Cancel' })).toBeNull();
  expect(within(card('run-1')).getByText('Started 2 minutes ago')).toBeTruthy();
  expect(within(card('run-1')).getByText('35%')).toBeTruthy();
});

test('details follow an active job every second until it completes', async () => {
  const { getJob, listJobs } = await renderJobs();
  listJobs.mockResolvedValue([RUNNING]);
  fireEvent.click(within(card('run-1')).getByRole('button', { name: 'Details' }));
  let dialog = screen.getByTestId('job-details');
  expect(within(dialog).getByText('Backup Job')).toBeTruthy();
  expect(within(dialog).getByText('/home/me/docs')).toBeTruthy();
  expect(within(dialog).getByText('35% complete')).toBeTruthy();
  expect(within(dialog).getByRole('button', { name: 'Cancel Job' })).toBeTruthy();

  getJob.mockResolvedValueOnce({ ...RUNNING, progress: 70 });
  await advance(1_000);
  expect(getJob).toHaveBeenCalledWith('run-1');
  expect(within(screen.getByTestId('job-details')).getByText('70% complete')).toBeTruthy();
  expect(within(card('run-1')).getByText('70%')).toBeTruthy();

  getJob.mockResolvedValueOnce({
    ...RUNNING,
    status: 'completed',
    progress: 100,
    completed_at: minutesAgo(0),
    metadata: { files: 3, data_added: 52_428_800 },
  });
  await advance(1_000);
  dialog = screen.getByTestId('job-details');
  expect(within(dialog).getByText('completed').dataset.tone).toBe('green');
  expect(within(dialog).queryByRole('progressbar')).toBeNull();
  expect(within(dialog).queryByRole('button', { name: 'Cancel Job' })).toBeNull();
  expect(within(dialog).getByText('Metadata')).toBeTruthy();
  const metadata = within(dialog).getByRole('region', { name: 'Job metadata' });
  expect(metadata.tabIndex).toBe(0);
  expect(within(metadata).getByText('files').nextSibling?.textContent).toBe('3');
  expect(within(metadata).getByText('50 MB (52,428,800 bytes)')).toBeTruthy();
  const polls = getJob.mock.calls.length;
  await advance(5_000);
  expect(getJob).toHaveBeenCalledTimes(polls);
});

test('details of a finished job: duration, no metadata section for an empty object, the error', async () => {
  await renderJobs({
    listJobs: vi.fn(async () => [{ ...DONE, status: 'failed', error: 'repository locked' }]),
  });
  fireEvent.click(screen.getByRole('button', { name: 'Details' }));
  const dialog = screen.getByTestId('job-details');
  expect(within(dialog).getByText('Verify Job')).toBeTruthy();
  expect(within(dialog).getByText('30m 0s')).toBeTruthy();
  expect(within(dialog).queryByText('Metadata')).toBeNull();
  expect(within(dialog).getByText('Error')).toBeTruthy();
  expect(within(dialog).getByText('repository locked')).toBeTruthy();
});

test('cancelling asks first; "Keep Running" sends nothing; confirming cancels and reloads', async () => {
  const { cancelJob, listJobs } = await renderJobs();
  fireEvent.click(within(card('run-1')).getByRole('button', { name: 'Cancel' }));
  const dialog = screen.getByRole('dialog', { name: 'Cancel Job' });
  expect(dialog.textContent).toContain(
    'Are you sure you want to cancel this job? This action cannot be undone.',
  );
  fireEvent.click(within(dialog).getByRole('button', { name: 'Keep Running' }));
  expect(screen.queryByRole('dialog')).toBeNull();
  expect(cancelJob).not.toHaveBeenCalled();

  // From the details dialog, which closes first.
  fireEvent.click(within(card('run-1')).getByRole('button', { name: 'Details' }));
  fireEvent.click(screen.getByRole('button', { name: 'Cancel Job' }));
  expect(screen.queryByTestId('job-details')).toBeNull();
  const loads = listJobs.mock.calls.length;
  fireEvent.click(
    within(screen.getByRole('dialog', { name: 'Cancel Job' })).getByRole('button', {
      name: 'Cancel Job',
    }),
  );
  await advance(0);
  expect(cancelJob).toHaveBeenCalledWith('run-1');
  expect(toasts()).toContain('Job cancelled');
  expect(listJobs.mock.calls.length).toBe(loads + 1);
});

test('a refused cancellation keeps the confirmation open with the daemon text', async () => {
  await renderJobs({
    cancelJob: vi.fn(() => Promise.reject(new APIError('job already done', 409))),
  });
  fireEvent.click(within(card('run-1')).getByRole('button', { name: 'Cancel' }));
  const dialog = screen.getByRole('dialog', { name: 'Cancel Job' });
  fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel Job' }));
  await advance(0);
  expect(toasts()).toContain('job already done');
  expect(screen.getByRole('dialog', { name: 'Cancel Job' })).toBeTruthy();
});
