import { useCallback, useEffect, useState } from 'react';
import {
  Calendar,
  Clock,
  Download,
  Eye,
  FolderOpen,
  GitCompare,
  HardDrive,
  Tag,
  Trash,
} from 'lucide-react';
import { errorMessage } from '../api';
import type { SnapshotResponse } from '../api/types';
import {
  Alert,
  BusyButton,
  Card,
  DetailRow,
  DialogButtons,
  EmptyCard,
  IconButton,
  MessageAlert,
  Modal,
  ScreenSpinner,
} from '../components';
import { formatByteSize, formatDate, formatRelativeTime, shortId } from '../format';
import { useBackend } from '../state/BackendProvider';
import { useToast } from '../state/ToastProvider';
import { RestoreDialog } from './restore/RestoreDialog';
import { snapshotCountText } from './restore/rules';
import { useStartRestore } from './restore/useStartRestore';
import { CompareDialog, previousSnapshot } from './browse/CompareDialog';
import { SnapshotBrowser } from './browse/SnapshotBrowser';
import { RefreshButton, ScreenTitle } from './shared/ScreenTitle';

export function SnapshotsScreen() {
  const { listSnapshots, getSnapshot, deleteSnapshot } = useBackend();
  const toast = useToast();
  const [snapshots, setSnapshots] = useState<SnapshotResponse[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [held, setHeld] = useState<SnapshotResponse | null>(null);
  const [detailsOpen, setDetailsOpen] = useState(false);
  const [deleteId, setDeleteId] = useState<string | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [restoreOpen, setRestoreOpen] = useState(false);
  const [browsed, setBrowsed] = useState<SnapshotResponse | null>(null);
  const [browseSelection, setBrowseSelection] = useState<string[]>([]);
  const [restoreSelection, setRestoreSelection] = useState<string[] | undefined>(undefined);
  const [compared, setCompared] = useState<{
    from: SnapshotResponse;
    to: SnapshotResponse;
  } | null>(null);

  // A later successful load leaves an earlier error on screen until it is closed.
  const load = useCallback(async () => {
    try {
      setSnapshots(await listSnapshots());
    } catch (failure) {
      setError(errorMessage(failure, 'Failed to load snapshots'));
    }
  }, [listSnapshots]);

  useEffect(() => {
    void load().finally(() => setLoading(false));
  }, [load]);

  const showDetails = async (snapshot: SnapshotResponse) => {
    let shown = snapshot;
    try {
      shown = await getSnapshot(snapshot.id);
    } catch {
      // The list's entry stands in for details the daemon could not give.
    }
    setHeld(shown);
    setDetailsOpen(true);
  };

  const openRestore = (snapshot: SnapshotResponse, selection?: string[]) => {
    setHeld(snapshot);
    setRestoreSelection(selection);
    setRestoreOpen(true);
  };

  const openBrowser = (snapshot: SnapshotResponse) => {
    setBrowseSelection([]);
    setBrowsed(snapshot);
  };

  const restore = useStartRestore({
    onStarted: (_reply, plan) => {
      toast.info('Restore started');
      toast.info(`Restoring to ${plan.landed}`);
      setRestoreOpen(false);
      setBrowsed(null);
      setDetailsOpen(false);
      setHeld(null);
    },
    onFailed: toast.error,
  });

  const confirmDelete = async () => {
    if (!deleteId) return;
    setDeleting(true);
    try {
      await deleteSnapshot(deleteId);
      toast.success('Snapshot deleted');
      setDeleteId(null);
      await load();
    } catch (failure) {
      toast.error(errorMessage(failure, 'Failed to delete snapshot'));
    } finally {
      setDeleting(false);
    }
  };

  if (loading) {
    return (
      <ScreenSpinner
        label="Loading snapshots"
        hint="Loading snapshots via Tor — this may take a minute…"
      />
    );
  }

  return (
    <div className="space-y-6">
      <ScreenTitle
        title="Snapshots"
        subtitle={snapshotCountText(snapshots.length)}
        action={<RefreshButton onRefresh={load} />}
      />

      <MessageAlert type="error" message={error} onClose={setError} />

      {snapshots.length === 0 ? (
        <EmptyCard icon={Clock} title="No Snapshots Yet">
          Create your first backup to see snapshots here. Each backup creates a new snapshot of your
          files.
        </EmptyCard>
      ) : (
        <ul className="space-y-4" aria-label="Snapshots">
          {snapshots.map((snapshot) => (
            <li key={snapshot.id}>
              <SnapshotCard
                snapshot={snapshot}
                onDetails={() => showDetails(snapshot)}
                onRestore={() => openRestore(snapshot)}
                onDelete={() => setDeleteId(snapshot.id)}
                onBrowse={() => openBrowser(snapshot)}
                previous={previousSnapshot(snapshots, snapshot)}
                onCompare={(previous) => setCompared({ from: previous, to: snapshot })}
              />
            </li>
          ))}
        </ul>
      )}

      <DetailsDialog
        snapshot={detailsOpen ? held : null}
        onClose={() => setDetailsOpen(false)}
        onRestore={() => setRestoreOpen(true)}
      />

      <BrowseDialog
        snapshot={browsed}
        selected={browseSelection}
        onSelectedChange={setBrowseSelection}
        onRestore={openRestore}
        onClose={() => setBrowsed(null)}
      />

      <CompareDialog
        from={compared?.from ?? null}
        to={compared?.to ?? null}
        onClose={() => setCompared(null)}
      />

      <RestoreDialog
        snapshot={held}
        initialSelection={restoreSelection}
        isOpen={restoreOpen}
        starting={restore.starting}
        onStart={(choice) => restore.start(held, choice)}
        onClose={() => setRestoreOpen(false)}
      />

      <DeleteDialog
        snapshotId={deleteId}
        deleting={deleting}
        onConfirm={confirmDelete}
        onClose={() => setDeleteId(null)}
      />
    </div>
  );
}

const PRIMARY_HOVER = 'hover:text-primary-600 dark:hover:text-primary-400';

function tagNames(snapshot: SnapshotResponse): string[] {
  return Object.keys(snapshot.tags ?? {});
}

function SnapshotCard({
  snapshot,
  onDetails,
  onRestore,
  onDelete,
  onBrowse,
  previous,
  onCompare,
}: {
  snapshot: SnapshotResponse;
  onDetails: () => void;
  onRestore: () => void;
  onDelete: () => void;
  onBrowse: () => void;
  previous: SnapshotResponse | null;
  onCompare: (previous: SnapshotResponse) => void;
}) {
  const tags = tagNames(snapshot);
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
            <ul className="mt-2 space-y-0.5">
              {(snapshot.paths ?? []).map((path) => (
                <li key={path} className="truncate font-mono text-sm" title={path}>
                  {path}
                </li>
              ))}
            </ul>
            {tags.length > 0 && (
              <div className="mt-2 flex flex-wrap items-center gap-1.5" data-testid="snapshot-tags">
                <Tag className="h-3.5 w-3.5 text-slate-400" aria-label="Tags" />
                {tags.map((name) => (
                  <span
                    key={name}
                    className="rounded bg-slate-100 px-2 py-0.5 text-xs text-slate-700 dark:bg-slate-700 dark:text-slate-300"
                  >
                    {name}
                  </span>
                ))}
              </div>
            )}
          </div>
        </div>
        <div className="shrink-0 text-right" data-testid="snapshot-facts">
          <p className="flex items-center justify-end gap-1.5 text-sm">
            <Calendar className="h-4 w-4 text-slate-400" aria-hidden="true" />
            {formatRelativeTime(snapshot.time)}
          </p>
          <p className="text-xs text-slate-500 dark:text-slate-400">{formatDate(snapshot.time)}</p>
          {!!snapshot.size && <p className="mt-1 text-sm">{formatByteSize(snapshot.size)}</p>}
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
        </div>
      </div>
    </Card>
  );
}

/** The snapshot's files to look through and tick; restores the ticked ones (or all). */
function BrowseDialog({
  snapshot,
  selected,
  onSelectedChange,
  onRestore,
  onClose,
}: {
  snapshot: SnapshotResponse | null;
  selected: string[];
  onSelectedChange: (selected: string[]) => void;
  onRestore: (snapshot: SnapshotResponse, selected: string[]) => void;
  onClose: () => void;
}) {
  return (
    <Modal
      isOpen={snapshot !== null}
      onClose={onClose}
      title={snapshot ? `Browse snapshot ${shortId(snapshot.id)}` : 'Browse snapshot'}
      size="xl"
    >
      {snapshot && (
        <div className="space-y-4">
          <SnapshotBrowser
            snapshotId={snapshot.id}
            selected={selected}
            onSelectedChange={onSelectedChange}
          />
          <DialogButtons cancelText="Close" onCancel={onClose}>
            <button
              type="button"
              className="btn-primary"
              onClick={() => onRestore(snapshot, selected)}
            >
              <Download className="h-4 w-4" aria-hidden="true" />
              {selected.length === 0 ? 'Restore snapshot…' : 'Restore selected…'}
            </button>
          </DialogButtons>
        </div>
      )}
    </Modal>
  );
}

/** Asks before a snapshot is deleted for good. */
function DeleteDialog({
  snapshotId,
  deleting,
  onConfirm,
  onClose,
}: {
  snapshotId: string | null;
  deleting: boolean;
  onConfirm: () => void;
  onClose: () => void;
}) {
  return (
    <Modal isOpen={snapshotId !== null} onClose={onClose} title="Delete Snapshot">
      <Alert type="warning">
        <p>
          Are you sure you want to delete snapshot{' '}
          <span className="font-mono">{shortId(snapshotId)}</span>?
        </p>
        <p className="mt-1 text-sm">
          This snapshot will be permanently removed from your backup history.
        </p>
      </Alert>
      <DialogButtons className="mt-6" onCancel={onClose}>
        <BusyButton
          className="btn-danger"
          busy={deleting}
          busyText="Deleting..."
          onClick={onConfirm}
        >
          Delete Snapshot
        </BusyButton>
      </DialogButtons>
    </Modal>
  );
}

function DetailsDialog({
  snapshot,
  onClose,
  onRestore,
}: {
  snapshot: SnapshotResponse | null;
  onClose: () => void;
  onRestore: () => void;
}) {
  const paths = snapshot?.paths ?? [];
  const tags = Object.entries(snapshot?.tags ?? {});
  return (
    <Modal isOpen={snapshot !== null} onClose={onClose} title="Snapshot Details" size="lg">
      {snapshot && (
        <div className="space-y-4">
          <dl className="space-y-2 rounded-lg bg-slate-50 p-4 text-sm dark:bg-slate-900/60">
            <div>
              <dt className="text-slate-500 dark:text-slate-400">Snapshot ID</dt>
              <dd className="font-mono break-all">{snapshot.id}</dd>
            </div>
            <DetailRow label="Date">{formatDate(snapshot.time)}</DetailRow>
            <DetailRow label="Hostname">{snapshot.hostname}</DetailRow>
            {!!snapshot.size && <DetailRow label="Size">{formatByteSize(snapshot.size)}</DetailRow>}
          </dl>
          <div>
            <h3 className="mb-2 text-sm font-medium">Paths ({paths.length})</h3>
            <ul className="max-h-40 space-y-1 overflow-y-auto">
              {paths.map((path) => (
                <li key={path} className="truncate font-mono text-sm" title={path}>
                  {path}
                </li>
              ))}
            </ul>
          </div>
          {tags.length > 0 && (
            <div>
              <h3 className="mb-2 text-sm font-medium">Tags</h3>
              <div className="flex flex-wrap gap-1.5">
                {tags.map(([name, value]) => (
                  <span
                    key={name}
                    className="rounded bg-slate-100 px-2 py-0.5 text-xs text-slate-700 dark:bg-slate-700 dark:text-slate-300"
                  >
                    {name}: {value}
                  </span>
                ))}
              </div>
            </div>
          )}
          <DialogButtons className="pt-2" cancelText="Close" onCancel={onClose}>
            <button type="button" className="btn-primary" onClick={onRestore}>
              <Download className="h-4 w-4" aria-hidden="true" />
              Restore
            </button>
          </DialogButtons>
        </div>
      )}
    </Modal>
  );
}
