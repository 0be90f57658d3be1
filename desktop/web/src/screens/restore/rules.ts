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

/**
 * The restore request the dialog's choice stands for: into the typed folder, or in place
 * ("/" as the target, so each item goes back to its own path). Null while a folder is
 * needed and none is typed. `landed` names where the items will be.
 */
export function restorePlan(
  snapshot: SnapshotResponse | null,
  target: string,
  choice: { paths: string[]; toOriginal: boolean },
): { snapshotId: string; target: string; paths: string[]; landed: string } | null {
  if (!snapshot) return null;
  const destination = choice.toOriginal ? '/' : target.trim();
  if (destination === '') return null;
  const base = destination.replace(/\/+$/, '');
  const landed =
    choice.paths.length === 0
      ? choice.toOriginal
        ? 'their original locations'
        : `${destination} (each file under its original path)`
      : choice.paths.map((path) => `${base}${path}`).join(', ');
  return { snapshotId: snapshot.id, target: destination, paths: choice.paths, landed };
}
