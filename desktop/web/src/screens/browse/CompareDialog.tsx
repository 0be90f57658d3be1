import { useEffect, useState } from 'react';
import { errorMessage } from '../../api';
import { diffSnapshots } from '../../api/snapshotContents';
import type { SnapshotDiffEntry, SnapshotDiffResponse } from '../../api/snapshotContents';
import type { SnapshotResponse } from '../../api/types';
import { Alert, Modal } from '../../components';
import { formatByteSize, formatDate, shortId } from '../../format';

/** Rows drawn per list; a comparison of a whole disk can name millions of paths. */
const LIST_LIMIT = 500;

/** The snapshot taken before `snapshot` of the same host (any host when it has none). */
export function previousSnapshot(
  snapshots: SnapshotResponse[],
  snapshot: SnapshotResponse,
): SnapshotResponse | null {
  const at = (s: SnapshotResponse) => Date.parse(s.time ?? '');
  const older = snapshots
    .filter((s) => s.id !== snapshot.id && at(s) < at(snapshot))
    .sort((a, b) => at(b) - at(a));
  return older.find((s) => s.hostname === snapshot.hostname) ?? older[0] ?? null;
}

export function CompareDialog({
  from,
  to,
  onClose,
}: {
  from: SnapshotResponse | null;
  to: SnapshotResponse | null;
  onClose: () => void;
}) {
  const [diff, setDiff] = useState<SnapshotDiffResponse | null>(null);
  const [error, setError] = useState<string | null>(null);
  const open = from !== null && to !== null;

  useEffect(() => {
    if (!from || !to) return;
    let current = true;
    setDiff(null);
    setError(null);
    diffSnapshots(from.id, to.id)
      .then((reply) => current && setDiff(reply))
      .catch(
        (failure) => current && setError(errorMessage(failure, 'Failed to compare snapshots')),
      );
    return () => {
      current = false;
    };
  }, [from, to]);

  return (
    <Modal isOpen={open} onClose={onClose} title="Compare with previous" size="xl">
      {from && to && (
        <div className="space-y-4">
          <p className="text-sm text-slate-600 dark:text-slate-300">
            From <span className="font-mono">{shortId(from.id)}</span> ({formatDate(from.time)}) to{' '}
            <span className="font-mono">{shortId(to.id)}</span> ({formatDate(to.time)})
          </p>
          {error && <Alert type="error">{error}</Alert>}
          {!diff && !error && (
            <div
              className="flex justify-center py-6"
              role="status"
              aria-label="Comparing snapshots"
            >
              <div className="h-6 w-6 animate-spin rounded-full border-2 border-primary-600 border-t-transparent" />
            </div>
          )}
          {diff && (
            <>
              <p className="font-medium" data-testid="compare-summary">
                {diff.summary.added} added ({formatByteSize(diff.summary.bytes_added)}),{' '}
                {diff.summary.removed} removed ({formatByteSize(diff.summary.bytes_removed)}),{' '}
                {diff.summary.changed} changed
              </p>
              {diff.summary.added + diff.summary.removed + diff.summary.changed === 0 && (
                <p className="text-sm text-slate-500 dark:text-slate-400">
                  Both snapshots hold the same files.
                </p>
              )}
              <div className="max-h-96 space-y-4 overflow-y-auto">
                <DiffList title="Added" entries={diff.added ?? []} />
                <DiffList title="Removed" entries={diff.removed ?? []} />
                <DiffList title="Changed" entries={diff.changed ?? []} />
              </div>
            </>
          )}
          <div className="flex justify-end">
            <button type="button" className="btn-secondary" onClick={onClose}>
              Close
            </button>
          </div>
        </div>
      )}
    </Modal>
  );
}

function DiffList({ title, entries }: { title: string; entries: SnapshotDiffEntry[] }) {
  if (entries.length === 0) return null;
  return (
    <section aria-label={`${title} (${entries.length})`}>
      <h3 className="mb-1 text-sm font-medium">
        {title} ({entries.length})
      </h3>
      <ul className="space-y-0.5 text-sm">
        {entries.slice(0, LIST_LIMIT).map((entry) => (
          <li key={entry.path} className="flex justify-between gap-4">
            <span className="font-mono break-all">
              {entry.path}
              {entry.type === 'dir' ? '/' : ''}
            </span>
            {entry.type !== 'dir' && entry.size > 0 && (
              <span className="whitespace-nowrap text-slate-500 dark:text-slate-400">
                {formatByteSize(entry.size)}
              </span>
            )}
          </li>
        ))}
      </ul>
      {entries.length > LIST_LIMIT && (
        <p className="mt-1 text-xs text-slate-500 dark:text-slate-400">
          and {entries.length - LIST_LIMIT} more
        </p>
      )}
    </section>
  );
}
