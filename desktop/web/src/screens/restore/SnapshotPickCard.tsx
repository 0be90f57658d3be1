import { Clock, Download, Folder } from 'lucide-react';
import type { SnapshotResponse } from '../../api/types';
import { Card, EmptyState } from '../../components';
import { formatRelativeTime, shortId } from '../../format';

/** The restore screen's list of snapshots, each with its button that opens the restore dialog. */
export function SnapshotPickCard({
  snapshots,
  disabled,
  onChoose,
}: {
  snapshots: SnapshotResponse[];
  /** While a restore runs, no other can be started. */
  disabled: boolean;
  onChoose: (snapshot: SnapshotResponse) => void;
}) {
  return (
    <Card
      title="Select Snapshot"
      subtitle="Choose a backup to restore from"
      className="overflow-hidden"
    >
      {snapshots.length === 0 ? (
        <EmptyState icon={Clock} text="No snapshots available">
          <p className="text-sm">Create a backup first to restore from</p>
        </EmptyState>
      ) : (
        <ul
          className="-mx-6 -my-6 divide-y divide-slate-200 dark:divide-slate-700"
          aria-label="Snapshots"
        >
          {snapshots.map((snapshot) => (
            <li
              key={snapshot.id}
              className="flex items-center gap-4 px-6 py-4 hover:bg-slate-50 dark:hover:bg-slate-700/40"
            >
              <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-lg bg-slate-100 text-slate-500 dark:bg-slate-700 dark:text-slate-300">
                <Folder className="h-5 w-5" aria-hidden="true" />
              </span>
              <div className="min-w-0 flex-1">
                <p>
                  <span className="font-mono font-medium">{shortId(snapshot.id)}</span>{' '}
                  <span className="text-sm text-slate-500 dark:text-slate-400">
                    {formatRelativeTime(snapshot.time)}
                  </span>
                </p>
                <p className="truncate text-sm text-slate-500 dark:text-slate-400">
                  {(snapshot.paths ?? []).join(', ')}
                </p>
              </div>
              <button
                type="button"
                className="btn-secondary btn-sm"
                onClick={() => onChoose(snapshot)}
                disabled={disabled}
                aria-label={`Restore snapshot ${shortId(snapshot.id)}`}
              >
                <Download className="h-4 w-4" aria-hidden="true" />
                Restore
              </button>
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}
