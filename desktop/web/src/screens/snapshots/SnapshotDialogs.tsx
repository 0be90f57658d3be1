import { Download } from 'lucide-react';
import type { SnapshotResponse } from '../../api/types';
import { Alert, Chip, ConfirmDialog, DetailRow, DialogButtons, Modal } from '../../components';
import { formatByteSize, formatDate, shortId } from '../../format';
import { SnapshotBrowser } from '../browse/SnapshotBrowser';
import { SnapshotPaths } from './SnapshotPaths';

/** The snapshot's files to look through and tick; restores the ticked ones (or all). */
export function BrowseDialog({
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
export function DeleteDialog({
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
    <ConfirmDialog
      isOpen={snapshotId !== null}
      onClose={onClose}
      title="Delete Snapshot"
      confirmText="Delete Snapshot"
      confirmClassName="btn-danger"
      onConfirm={onConfirm}
      busy={deleting}
      busyText="Deleting..."
    >
      <Alert type="warning">
        <p>
          Are you sure you want to delete snapshot{' '}
          <span className="font-mono">{shortId(snapshotId)}</span>?
        </p>
        <p className="mt-1 text-sm">
          This snapshot will be permanently removed from your backup history.
        </p>
      </Alert>
    </ConfirmDialog>
  );
}

export function DetailsDialog({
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
            <DetailRow label="Snapshot ID" className="" valueClassName="font-mono break-all">
              {snapshot.id}
            </DetailRow>
            <DetailRow label="Date">{formatDate(snapshot.time)}</DetailRow>
            <DetailRow label="Hostname">{snapshot.hostname}</DetailRow>
            {!!snapshot.size && <DetailRow label="Size">{formatByteSize(snapshot.size)}</DetailRow>}
          </dl>
          <div>
            <h3 className="mb-2 text-sm font-medium">Paths ({paths.length})</h3>
            <SnapshotPaths paths={paths} className="max-h-40 space-y-1 overflow-y-auto" />
          </div>
          {tags.length > 0 && (
            <div>
              <h3 className="mb-2 text-sm font-medium">Tags</h3>
              <div className="flex flex-wrap gap-1.5">
                {tags.map(([name, value]) => (
                  <Chip key={name}>
                    {name}: {value}
                  </Chip>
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
