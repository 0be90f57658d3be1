// What a snapshot holds and how two snapshots differ. These endpoints are newer than the
// rest of the daemon's API: a daemon without them answers 404, reported as unsupported.
import { APIError, request } from './client';

export type SnapshotEntryType = 'dir' | 'file' | 'symlink' | 'other';

export interface SnapshotEntry {
  name: string;
  /** Absolute, as stored in the snapshot. */
  path: string;
  type: SnapshotEntryType;
  size: number;
  mtime: string;
  mode?: number | string;
}

export interface SnapshotFilesResponse {
  snapshot_id: string;
  path: string;
  entries: SnapshotEntry[] | null;
}

export interface SnapshotDiffEntry {
  path: string;
  type: string;
  size: number;
}

export interface SnapshotDiffResponse {
  from: string;
  to: string;
  added: SnapshotDiffEntry[] | null;
  removed: SnapshotDiffEntry[] | null;
  changed: SnapshotDiffEntry[] | null;
  summary: {
    added: number;
    removed: number;
    changed: number;
    bytes_added: number;
    bytes_removed: number;
  };
}

export const BROWSE_UNSUPPORTED = 'Browsing snapshots is not supported by this daemon';
export const COMPARE_UNSUPPORTED = 'Comparing snapshots is not supported by this daemon';

function notSupported(failure: unknown, message: string): unknown {
  return failure instanceof APIError && failure.status === 404
    ? new APIError(message, 404, 'NOT_SUPPORTED')
    : failure;
}

/** One folder of a snapshot. The root of a snapshot always exists, so a 404 there means the
 * daemon lacks the endpoint. */
export async function listSnapshotFiles(
  snapshotId: string,
  path: string,
): Promise<SnapshotFilesResponse> {
  try {
    return await request<SnapshotFilesResponse>(
      `/snapshots/${encodeURIComponent(snapshotId)}/files?path=${encodeURIComponent(path)}`,
    );
  } catch (failure) {
    throw path === '/' ? notSupported(failure, BROWSE_UNSUPPORTED) : failure;
  }
}

/** Both identifiers come from the snapshot list, so a 404 means the daemon lacks the endpoint. */
export async function diffSnapshots(from: string, to: string): Promise<SnapshotDiffResponse> {
  try {
    return await request<SnapshotDiffResponse>(
      `/snapshots/${encodeURIComponent(from)}/diff/${encodeURIComponent(to)}`,
    );
  } catch (failure) {
    throw notSupported(failure, COMPARE_UNSUPPORTED);
  }
}

/** Starts a restore of some items of a snapshot (all of it when `paths` is empty). */
export const startPathsRestore = (
  snapshotId: string,
  target: string,
  paths: string[],
  overwrite: boolean,
) =>
  request<{ id: string; job_id?: string; progress?: number; started_at?: string }>(
    '/restore/start',
    {
      method: 'POST',
      body: {
        snapshot_id: snapshotId,
        target,
        paths: paths.length > 0 ? paths : undefined,
        overwrite: overwrite || undefined,
      },
    },
  );
