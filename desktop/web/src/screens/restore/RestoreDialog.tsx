import { Play } from 'lucide-react';
import type { SnapshotResponse } from '../../api/types';
import { Alert, ButtonSpinner, Modal } from '../../components';
import { formatDate, shortId } from '../../format';

export interface RestoreDialogProps {
  snapshot: SnapshotResponse | null;
  isOpen: boolean;
  target: string;
  starting: boolean;
  onTargetChange: (target: string) => void;
  onStart: () => void;
  onClose: () => void;
  /** The restore screen's larger dialog also counts the snapshot's paths and explains the field. */
  detailed?: boolean;
}

/** Asks where to restore a snapshot to; the daemon checks the directory, this only needs text. */
export function RestoreDialog({
  snapshot,
  isOpen,
  target,
  starting,
  onTargetChange,
  onStart,
  onClose,
  detailed = false,
}: RestoreDialogProps) {
  const blank = target.trim() === '';
  return (
    <Modal
      isOpen={isOpen && snapshot !== null}
      onClose={onClose}
      title="Restore Snapshot"
      size={detailed ? 'lg' : 'md'}
    >
      {snapshot && (
        <form
          className="space-y-4"
          onSubmit={(event) => {
            event.preventDefault();
            if (!blank && !starting) onStart();
          }}
        >
          <dl className="space-y-2 rounded-lg bg-slate-50 p-4 text-sm dark:bg-slate-900/60">
            <div className="flex justify-between gap-4">
              <dt className="text-slate-500 dark:text-slate-400">Snapshot</dt>
              <dd className="font-mono">{shortId(snapshot.id)}</dd>
            </div>
            <div className="flex justify-between gap-4">
              <dt className="text-slate-500 dark:text-slate-400">Date</dt>
              <dd>{formatDate(snapshot.time)}</dd>
            </div>
            {detailed && (
              <div className="flex justify-between gap-4">
                <dt className="text-slate-500 dark:text-slate-400">Paths</dt>
                <dd>{(snapshot.paths ?? []).length} path(s)</dd>
              </div>
            )}
          </dl>
          <div>
            <label className="label" htmlFor="restore-target">
              Restore to Directory
            </label>
            <input
              id="restore-target"
              className="input font-mono"
              placeholder="/home/user/restored"
              value={target}
              onChange={(event) => onTargetChange(event.target.value)}
              autoFocus
              autoComplete="off"
              spellCheck={false}
            />
            {detailed && (
              <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">
                Files will be restored to this directory
              </p>
            )}
          </div>
          <Alert type="warning">Existing files in the target directory may be overwritten.</Alert>
          <div className="flex justify-end gap-3">
            <button type="button" className="btn-secondary" onClick={onClose}>
              Cancel
            </button>
            <button type="submit" className="btn-primary" disabled={blank || starting}>
              {starting ? (
                <>
                  <ButtonSpinner />
                  Starting...
                </>
              ) : (
                <>
                  <Play className="h-4 w-4" aria-hidden="true" />
                  Start Restore
                </>
              )}
            </button>
          </div>
        </form>
      )}
    </Modal>
  );
}
