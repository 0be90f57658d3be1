import {
  Calendar,
  Download,
  Eye,
  FolderOpen,
  GitCompare,
  HardDrive,
  Tag,
  Trash,
} from 'lucide-react';
import type { SnapshotResponse } from '../../api/types';
import { Card, Chip, IconButton } from '../../components';
import { formatByteSize, formatDate, formatRelativeTime, shortId } from '../../format';
import { SnapshotPaths } from './SnapshotPaths';

const PRIMARY_HOVER = 'hover:text-primary-600 dark:hover:text-primary-400';

export interface SnapshotActions {
  onDetails: () => void;
  onRestore: () => void;
  onDelete: () => void;
  onBrowse: () => void;
  /** Compares with the snapshot before it, when there is one. */
  onCompare: (previous: SnapshotResponse) => void;
}

/** One snapshot in the list: what it holds, when and how large, and its buttons. */
export function SnapshotCard({
  snapshot,
  previous,
  ...actions
}: { snapshot: SnapshotResponse; previous: SnapshotResponse | null } & SnapshotActions) {
  return (
    <Card>
      {/* A long path gives way (shortened, whole in its tooltip); the date, size and
          buttons keep their place on the right. */}
      <div className="flex items-start justify-between gap-4" data-snapshot={snapshot.id}>
        <div className="flex min-w-0 flex-1 gap-4">
          <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-lg bg-primary-100 text-primary-600 dark:bg-primary-700/30 dark:text-primary-300">
            <HardDrive className="h-5 w-5" aria-hidden="true" />
          </span>
          <div className="min-w-0 flex-1">
            <p className="font-mono font-medium">{shortId(snapshot.id)}</p>
            <p className="text-sm text-slate-500 dark:text-slate-400">{snapshot.hostname}</p>
            <SnapshotPaths paths={snapshot.paths ?? []} className="mt-2 space-y-0.5" />
            <TagNames snapshot={snapshot} />
          </div>
        </div>
        <div className="shrink-0 text-right" data-testid="snapshot-facts">
          <p className="flex items-center justify-end gap-1.5 text-sm">
            <Calendar className="h-4 w-4 text-slate-400" aria-hidden="true" />
            {formatRelativeTime(snapshot.time)}
          </p>
          <p className="text-xs text-slate-500 dark:text-slate-400">{formatDate(snapshot.time)}</p>
          {!!snapshot.size && <p className="mt-1 text-sm">{formatByteSize(snapshot.size)}</p>}
          <SnapshotButtons previous={previous} {...actions} />
        </div>
      </div>
    </Card>
  );
}

function TagNames({ snapshot }: { snapshot: SnapshotResponse }) {
  const names = Object.keys(snapshot.tags ?? {});
  if (names.length === 0) return null;
  return (
    <div className="mt-2 flex flex-wrap items-center gap-1.5" data-testid="snapshot-tags">
      <Tag className="h-3.5 w-3.5 text-slate-400" aria-label="Tags" />
      {names.map((name) => (
        <Chip key={name}>{name}</Chip>
      ))}
    </div>
  );
}

function SnapshotButtons({
  previous,
  onDetails,
  onRestore,
  onDelete,
  onBrowse,
  onCompare,
}: { previous: SnapshotResponse | null } & SnapshotActions) {
  return (
    <div className="mt-2 flex justify-end gap-1">
      <IconButton
        icon={FolderOpen}
        title="Browse"
        label="Browse"
        className={PRIMARY_HOVER}
        onClick={onBrowse}
      />
      <IconButton
        icon={GitCompare}
        title={previous ? 'Compare with previous' : 'No earlier snapshot to compare with'}
        label="Compare with previous"
        className={PRIMARY_HOVER}
        disabled={previous === null}
        onClick={() => previous && onCompare(previous)}
      />
      <IconButton
        icon={Eye}
        title="View details"
        label="View details"
        className={PRIMARY_HOVER}
        onClick={onDetails}
      />
      <IconButton
        icon={Download}
        title="Restore"
        label="Restore"
        className="hover:text-green-600 dark:hover:text-green-400"
        onClick={onRestore}
      />
      <IconButton
        icon={Trash}
        title="Delete snapshot"
        label="Delete snapshot"
        className="hover:text-red-600 dark:hover:text-red-400"
        onClick={onDelete}
      />
    </div>
  );
}
