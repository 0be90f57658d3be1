import type { SnapshotResponse } from '../../api/types';

/**
 * The restore request a dialog may send: the snapshot's full identifier and the
 * trimmed target, or null while no snapshot is chosen or the target is blank.
 */
export function restoreRequest(
  snapshot: SnapshotResponse | null,
  target: string,
): { snapshotId: string; target: string } | null {
  const trimmed = target.trim();
  if (!snapshot || trimmed === '') return null;
  return { snapshotId: snapshot.id, target: trimmed };
}

/** "Browse your backup history (3 snapshots)". */
export function snapshotCountText(count: number): string {
  return `Browse your backup history (${count} snapshot${count === 1 ? '' : 's'})`;
}
