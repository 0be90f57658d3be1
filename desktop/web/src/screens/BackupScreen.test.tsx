import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { APIError } from '../api';
import type { JobResponse, PathInfo } from '../api/types';
import { renderWithProviders } from '../test/render';
import { BackupScreen } from './BackupScreen';
import { PathsCard } from './backup/PathsCard';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const toasts = () => screen.queryAllByRole('alert').map((toast) => toast.textContent);
const startButton = () => screen.getByRole('button', { name: /Start Backup|Starting/ });

const PATHS: PathInfo[] = [
  { path: '/home/me/docs', exists: true, is_dir: true },
  { path: '/mnt/gone', exists: false, access_error: 'stat /mnt/gone: no such file' },
  { path: '/home/me/notes.txt', exists: true, is_dir: false },
];

/** getJob answers with these frames in turn; the last one sticks. */
function jobFrames(...frames: Partial<JobResponse>[]) {
  return vi.fn(async (id: string) => ({ id, ...(frames.length > 1 ? frames.shift() : frames[0]) }));
}

async function renderBackup(backend = {}) {
  const ops = {
    getPaths: vi.fn(async () => ({ paths: PATHS })),
    listJobs: vi.fn(async (): Promise<JobResponse[]> => []),
    startBackup: vi.fn(async () => ({ id: 'job-1', status: 'pending', progress: 0 })),
    cancelJob: vi.fn(async () => {}),
    getJob: jobFrames({ status: 'running', progress: 10 }),
    ...backend,
  };
  const result = renderWithProviders(<BackupScreen />, { backend: ops });
  await advance(0);
  return { ...result, ...ops };
}

test('starts a backup of the existing paths and follows it every second to completion', async () => {
  const getJob = jobFrames(
    { status: 'running', progress: 30 },
    { status: 'running', progress: 80 },
    { status: 'completed', progress: 100 },
  );
  const { startBackup } = await renderBackup({ getJob });
  expect(screen.getByText('3 paths configured')).toBeTruthy();
  expect(screen.getByText('stat /mnt/gone: no such file')).toBeTruthy();

  fireEvent.click(startButton());
  await advance(0);
  expect(startBackup).toHaveBeenCalledWith(['/home/me/docs', '/home/me/notes.txt']);
  expect(toasts()).toContain('Backup started');
  expect(screen.getByText('Backing up files...')).toBeTruthy();
  expect((startButton() as HTMLButtonElement).disabled).toBe(true);

  await advance(999);
  expect(getJob).not.toHaveBeenCalled();
  await advance(1);
  expect(getJob).toHaveBeenCalledWith('job-1');
  expect(screen.getByText('30% complete')).toBeTruthy();
  await advance(2_000);
  expect(screen.queryByText('Backing up files...')).toBeNull();
  expect(toasts()).toContain('Backup completed successfully!');
  expect((startButton() as HTMLButtonElement).disabled).toBe(false);
  await advance(5_000);
  expect(getJob).toHaveBeenCalledTimes(3);
});

test.each([
  ['with its error text', 'snapshot upload refused', 'snapshot upload refused'],
  ['with an empty error', '', 'Backup failed'],
])('a backup that fails %s toasts its text', async (_case, error, text) => {
  const getJob = jobFrames({ status: 'failed', error });
  await renderBackup({ getJob });
  fireEvent.click(startButton());
  await advance(0);
  await advance(1_000);
  expect(toasts()).toContain(text);
  expect(screen.queryByText('Backing up files...')).toBeNull();
});

test('a pending backup started elsewhere is picked up on entering; a cancellation elsewhere drops it', async () => {
  const getJob = jobFrames({ status: 'running', progress: 50 }, { status: 'cancelled' });
  await renderBackup({
    listJobs: vi.fn(async () => [
      { id: 'old', type: 'backup', status: 'completed' },
      { id: 'r1', type: 'restore', status: 'running' },
      { id: 'cli', type: 'backup', status: 'pending', progress: 0 },
    ]),
    getJob,
  });
  expect(screen.getByText('Backing up files...')).toBeTruthy();
  await advance(1_000);
  expect(getJob).toHaveBeenLastCalledWith('cli');
  expect(screen.getByText('50% complete')).toBeTruthy();
  await advance(1_000);
  expect(screen.queryByText('Backing up files...')).toBeNull();
  expect(toasts()).toEqual([]);
});

test('"Cancel" stops following at once with a warning toast', async () => {
  const { cancelJob, getJob } = await renderBackup({
    listJobs: vi.fn(async () => [{ id: 'b1', type: 'backup', status: 'running', progress: 5 }]),
  });
  fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
  await advance(0);
  expect(cancelJob).toHaveBeenCalledWith('b1');
  expect(toasts()).toContain('Backup cancelled');
  await advance(3_000);
  expect(getJob).not.toHaveBeenCalled();
});

test.each([
  [{ credits_remaining: 0 }, true, true],
  [null, true, true],
  [{ credits_remaining: 0.01 }, false, false],
])('account %o: disabled %s, credits warning %s', async (account, disabled, warned) => {
  await renderBackup({ account });
  expect((startButton() as HTMLButtonElement).disabled).toBe(disabled);
  expect(!!screen.queryByText('⚠️ No credits remaining. Add credits in Account.')).toBe(warned);
});

test('without an existing path the button stays disabled and says why', async () => {
  await renderBackup({ getPaths: vi.fn(async () => ({ paths: [PATHS[1]] })) });
  expect(screen.getByText('1 path configured')).toBeTruthy();
  expect(screen.getByText('Not found')).toBeTruthy();
  expect((startButton() as HTMLButtonElement).disabled).toBe(true);
  expect(screen.getByText('⚠️ No valid backup paths. Add paths in Settings.')).toBeTruthy();
});

test.each([
  [
    'load',
    'paths unreadable',
    { getPaths: vi.fn(() => Promise.reject(new APIError('paths unreadable', 500))) },
  ],
  ['load', 'Failed to load data', { listJobs: vi.fn(() => Promise.reject('boom')) }],
  [
    'start',
    'no credits',
    { startBackup: vi.fn(() => Promise.reject(new APIError('no credits', 402))) },
  ],
  ['start', 'Failed to start backup', { startBackup: vi.fn(() => Promise.reject(42)) }],
])('a failing %s shows "%s" in a closable alert', async (action, text, backend) => {
  await renderBackup(backend);
  if (action === 'start') {
    fireEvent.click(startButton());
    await advance(0);
  }
  expect(screen.getByText(text)).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Close' }));
  expect(screen.queryByText(text)).toBeNull();
});

describe('paths card', () => {
  function renderCard(backend = {}) {
    const onPathsChange = vi.fn();
    const onSuccess = vi.fn();
    const onError = vi.fn();
    const addPath = vi.fn(async (path: string) => ({ paths: [...PATHS, { path, exists: true }] }));
    const removePath = vi.fn(async () => ({ paths: [PATHS[0]] }));
    renderWithProviders(
      <PathsCard
        paths={PATHS}
        onPathsChange={onPathsChange}
        onSuccess={onSuccess}
        onError={onError}
      />,
      { backend: { addPath, removePath, ...backend } },
    );
    return { onPathsChange, onSuccess, onError, addPath, removePath };
  }

  test('rows say what each path is; an access error replaces the kind', () => {
    renderCard();
    const rows = screen.getAllByRole('listitem').map((row) => row.textContent);
    expect(rows).toEqual([
      '/home/me/docsDirectoryValid',
      '/mnt/gonestat /mnt/gone: no such fileMissing',
      '/home/me/notes.txtFileValid',
    ]);
  });

  test('adds the trimmed path; blanks keep the button disabled; closing empties the input', async () => {
    const { addPath, onPathsChange, onSuccess } = renderCard();
    fireEvent.click(screen.getByRole('button', { name: 'Add Path' }));
    const input = screen.getByLabelText('Directory Path') as HTMLInputElement;
    expect(document.activeElement).toBe(input);
    const add = () =>
      screen.getAllByRole('button', { name: 'Add Path' }).at(-1) as HTMLButtonElement;

    fireEvent.change(input, { target: { value: '   ' } });
    expect(add().disabled).toBe(true);
    fireEvent.keyDown(document, { key: 'Escape' });
    fireEvent.click(screen.getByRole('button', { name: 'Add Path' }));
    expect((screen.getByLabelText('Directory Path') as HTMLInputElement).value).toBe('');

    fireEvent.change(screen.getByLabelText('Directory Path'), {
      target: { value: '  /srv/photos  ' },
    });
    fireEvent.click(add());
    await advance(0);
    expect(addPath).toHaveBeenCalledWith('/srv/photos');
    expect(onPathsChange).toHaveBeenCalledWith(
      expect.arrayContaining([{ path: '/srv/photos', exists: true }]),
    );
    expect(onSuccess).toHaveBeenCalledWith('Path added successfully');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  test('a refused path keeps the dialog open with the daemon text; removing reports through the page', async () => {
    const { onError, onSuccess, removePath } = renderCard({
      addPath: vi.fn(async () => Promise.reject(new APIError('path must be absolute', 400))),
    });
    fireEvent.click(screen.getByRole('button', { name: 'Add Path' }));
    fireEvent.change(screen.getByLabelText('Directory Path'), { target: { value: 'relative' } });
    fireEvent.click(screen.getAllByRole('button', { name: 'Add Path' }).at(-1)!);
    await advance(0);
    expect(onError).toHaveBeenLastCalledWith('path must be absolute');
    expect(screen.getByRole('dialog')).toBeTruthy();

    fireEvent.keyDown(document, { key: 'Escape' });
    fireEvent.click(screen.getByRole('button', { name: 'Remove path /mnt/gone' }));
    await advance(0);
    expect(removePath).toHaveBeenCalledWith('/mnt/gone');
    expect(onSuccess).toHaveBeenCalledWith('Path removed');
  });
});
