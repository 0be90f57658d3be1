// The restore and snapshots screens: choosing, restoring, following, deleting.
import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { APIError } from '../api';
import type { JobResponse, SnapshotResponse } from '../api/types';
import { renderWithProviders } from '../test/render';
import { RestoreScreen } from './RestoreScreen';
import { SnapshotsScreen } from './SnapshotsScreen';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const toasts = () => screen.queryAllByRole('alert').map((toast) => toast.textContent);
const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;

const SNAPSHOTS: SnapshotResponse[] = [
  {
    id: 'a1b2c3d4e5f60718',
    time: '2025-05-01T10:00:00Z',
    hostname: 'desk',
    paths: ['/home/me/docs', '/home/me/photos'],
    tags: { owner: 'me' },
    size: 1536,
  },
  { id: 'ffee0011aabbccdd', time: '2025-05-02T10:00:00Z', hostname: 'desk', paths: null, size: 0 },
];

function jobFrames(...frames: Partial<JobResponse>[]) {
  return vi.fn(async (id: string) => ({ id, ...(frames.length > 1 ? frames.shift() : frames[0]) }));
}

describe('restore screen', () => {
  async function renderRestore(backend = {}) {
    const ops = {
      listSnapshots: vi.fn(async () => SNAPSHOTS),
      listJobs: vi.fn(async (): Promise<JobResponse[]> => []),
      startRestore: vi.fn(async () => ({ id: 'rj', status: 'pending', progress: 0 })),
      cancelJob: vi.fn(async () => {}),
      getJob: jobFrames({ status: 'running', progress: 40 }),
      ...backend,
    };
    renderWithProviders(<RestoreScreen />, { backend: ops });
    await advance(0);
    return ops;
  }

  const rowButtons = () =>
    screen.getAllByRole('button', { name: /^Restore snapshot/ }) as HTMLButtonElement[];

  test('restores the chosen snapshot to the trimmed target and follows it to completion', async () => {
    const getJob = jobFrames({ status: 'running', progress: 40 }, { status: 'completed' });
    const { startRestore } = await renderRestore({ getJob });
    fireEvent.click(rowButtons()[0]);
    const dialog = screen.getByRole('dialog', { name: 'Restore Snapshot' });
    expect(within(dialog).getByText('a1b2c3d4')).toBeTruthy();
    expect(within(dialog).getByText('2 path(s)')).toBeTruthy();
    const start = within(dialog).getByRole('button', {
      name: 'Start Restore',
    }) as HTMLButtonElement;

    fireEvent.change(screen.getByLabelText('Restore to Directory'), { target: { value: '  ' } });
    expect(start.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Restore to Directory'), {
      target: { value: ' /tmp/out ' },
    });
    fireEvent.click(start);
    await advance(0);
    expect(startRestore).toHaveBeenCalledWith('a1b2c3d4e5f60718', '/tmp/out');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByText('Restoring files...')).toBeTruthy();
    expect(rowButtons().every((row) => row.disabled)).toBe(true);

    await advance(1_000);
    expect(screen.getByText('40% complete')).toBeTruthy();
    await advance(1_000);
    expect(screen.getByText('Restore completed successfully!')).toBeTruthy();
    expect(rowButtons().every((row) => !row.disabled)).toBe(true);
  });

  test('a failed restore shows its error unchanged and brings the row buttons back', async () => {
    await renderRestore({
      listJobs: vi.fn(async () => [{ id: 'r0', type: 'restore', status: 'running' }]),
      getJob: jobFrames({ status: 'failed', error: 'target /tmp/out: permission denied' }),
    });
    expect(rowButtons().every((row) => row.disabled)).toBe(true);
    await advance(1_000);
    expect(screen.getByText('target /tmp/out: permission denied')).toBeTruthy();
    expect(rowButtons().every((row) => !row.disabled)).toBe(true);
  });

  test('cancelling reads "Restore cancelled" in the error alert and stops following', async () => {
    const { cancelJob, getJob } = await renderRestore({
      listJobs: vi.fn(async () => [{ id: 'r0', type: 'restore', status: 'pending' }]),
    });
    fireEvent.click(button('Cancel'));
    await advance(0);
    expect(cancelJob).toHaveBeenCalledWith('r0');
    const alert = screen.getByText('Restore cancelled').closest('[data-alert]') as HTMLElement;
    expect(alert.dataset.alert).toBe('error');
    await advance(3_000);
    expect(getJob).not.toHaveBeenCalled();
  });

  test('a refused start keeps the dialog open with the daemon text', async () => {
    await renderRestore({
      startRestore: vi.fn(() => Promise.reject(new APIError('target is not a directory', 400))),
    });
    fireEvent.click(rowButtons()[1]);
    fireEvent.change(screen.getByLabelText('Restore to Directory'), { target: { value: '/x' } });
    fireEvent.click(button('Start Restore'));
    await advance(0);
    expect(screen.getByText('target is not a directory')).toBeTruthy();
    expect(screen.getByRole('dialog')).toBeTruthy();
  });
});

describe('snapshots screen', () => {
  async function renderSnapshots(backend = {}) {
    let stored = [...SNAPSHOTS];
    const ops = {
      listSnapshots: vi.fn(async () => stored),
      getSnapshot: vi.fn(async (id: string) => stored.find((s) => s.id === id)!),
      deleteSnapshot: vi.fn(async (id: string) => {
        stored = stored.filter((s) => s.id !== id);
      }),
      startRestore: vi.fn(async () => ({ id: 'rj' })),
      ...backend,
    };
    renderWithProviders(<SnapshotsScreen />, { backend: ops });
    await advance(0);
    return ops;
  }

  const card = (id: string) => document.querySelector(`[data-snapshot="${id}"]`) as HTMLElement;

  test('cards show tag names only, and a size only when known', async () => {
    await renderSnapshots();
    expect(screen.getByText('Browse your backup history (2 snapshots)')).toBeTruthy();
    const tagged = card('a1b2c3d4e5f60718');
    expect(within(tagged).getByText('owner')).toBeTruthy();
    expect(within(tagged).queryByText(/owner: me/)).toBeNull();
    expect(within(tagged).getByText('1.5 KB')).toBeTruthy();
    const plain = card('ffee0011aabbccdd');
    expect(within(plain).queryByTestId('snapshot-tags')).toBeNull();
    expect(within(plain).queryByText(/ B$/)).toBeNull();
  });

  test('details show the full record, or the list entry when the daemon cannot give it', async () => {
    const { getSnapshot } = await renderSnapshots();
    fireEvent.click(within(card('a1b2c3d4e5f60718')).getByRole('button', { name: 'View details' }));
    await advance(0);
    let dialog = screen.getByRole('dialog', { name: 'Snapshot Details' });
    expect(within(dialog).getByText('a1b2c3d4e5f60718')).toBeTruthy();
    expect(within(dialog).getByText('Paths (2)')).toBeTruthy();
    expect(within(dialog).getByText('owner: me')).toBeTruthy();
    expect(within(dialog).getByText('Size')).toBeTruthy();
    fireEvent.click(within(dialog).getAllByRole('button', { name: 'Close' }).at(-1)!);

    getSnapshot.mockRejectedValueOnce(new APIError('snapshot index busy', 503));
    fireEvent.click(within(card('ffee0011aabbccdd')).getByRole('button', { name: 'View details' }));
    await advance(0);
    dialog = screen.getByRole('dialog', { name: 'Snapshot Details' });
    expect(within(dialog).getByText('Paths (0)')).toBeTruthy();
    expect(within(dialog).queryByText('Size')).toBeNull();
    expect(within(dialog).queryByText('Tags')).toBeNull();
    expect(toasts()).toEqual([]);
  });

  test('restoring from the details opens a dialog above them; Escape closes only the top one', async () => {
    const { startRestore } = await renderSnapshots();
    fireEvent.click(within(card('a1b2c3d4e5f60718')).getByRole('button', { name: 'View details' }));
    await advance(0);
    fireEvent.click(
      within(screen.getByRole('dialog', { name: 'Snapshot Details' })).getByRole('button', {
        name: 'Restore',
      }),
    );
    expect(screen.getAllByRole('dialog')).toHaveLength(2);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.getAllByRole('dialog')).toHaveLength(1);
    const details = screen.getByRole('dialog', { name: 'Snapshot Details' });
    fireEvent.click(within(details).getByRole('button', { name: 'Restore' }));
    fireEvent.change(screen.getByLabelText('Restore to Directory'), { target: { value: '/r' } });
    fireEvent.click(button('Start Restore'));
    await advance(0);
    expect(startRestore).toHaveBeenCalledWith('a1b2c3d4e5f60718', '/r');
    expect(toasts()).toContain('Restore started');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  test('deleting asks first, sends the full identifier and reloads the list', async () => {
    const { deleteSnapshot, listSnapshots } = await renderSnapshots();
    fireEvent.click(
      within(card('ffee0011aabbccdd')).getByRole('button', { name: 'Delete snapshot' }),
    );
    const dialog = screen.getByRole('dialog', { name: 'Delete Snapshot' });
    expect(dialog.textContent).toContain('Are you sure you want to delete snapshot ffee0011?');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(deleteSnapshot).not.toHaveBeenCalled();

    fireEvent.click(
      within(card('ffee0011aabbccdd')).getByRole('button', { name: 'Delete snapshot' }),
    );
    fireEvent.click(button('Delete Snapshot'));
    await advance(0);
    expect(deleteSnapshot).toHaveBeenCalledWith('ffee0011aabbccdd');
    expect(listSnapshots).toHaveBeenCalledTimes(2);
    expect(toasts()).toContain('Snapshot deleted');
    expect(screen.getByText('Browse your backup history (1 snapshot)')).toBeTruthy();
  });

  test('a refused delete keeps the confirmation open with the daemon text', async () => {
    await renderSnapshots({
      deleteSnapshot: vi.fn(() => Promise.reject(new APIError('snapshot is locked', 409))),
    });
    fireEvent.click(
      within(card('ffee0011aabbccdd')).getByRole('button', { name: 'Delete snapshot' }),
    );
    fireEvent.click(button('Delete Snapshot'));
    await advance(0);
    expect(toasts()).toContain('snapshot is locked');
    expect(screen.getByRole('dialog', { name: 'Delete Snapshot' })).toBeTruthy();
  });

  test('with none, the count reads 0 and the empty card explains; a failed load says why', async () => {
    await renderSnapshots({ listSnapshots: vi.fn(async () => []) });
    expect(screen.getByText('Browse your backup history (0 snapshots)')).toBeTruthy();
    expect(screen.getByText('No Snapshots Yet')).toBeTruthy();
  });

  test('a failed load shows its text; a later successful refresh leaves it until closed', async () => {
    const listSnapshots = vi.fn().mockRejectedValueOnce(new APIError('tor circuit failed', 502));
    listSnapshots.mockResolvedValue(SNAPSHOTS);
    await renderSnapshots({ listSnapshots });
    expect(screen.getByText('tor circuit failed')).toBeTruthy();
    fireEvent.click(button('Refresh'));
    await advance(0);
    expect(screen.getByText('Browse your backup history (2 snapshots)')).toBeTruthy();
    expect(screen.getByText('tor circuit failed')).toBeTruthy();
  });
});
