import { useEffect, useState } from 'react';
import { FolderOpen, FolderSearch, Play } from 'lucide-react';
import type { SnapshotResponse } from '../../api/types';
import { Alert, BusyButton, DetailRow, DialogButtons, Modal } from '../../components';
import { formatDate, shortId } from '../../format';
import { SnapshotBrowser } from '../browse/SnapshotBrowser';
import { landingPath } from '../browse/paths';
import { FolderField } from '../shared/FolderField';

/** What the dialog asks to restore: the ticked items (none: everything) and where. */
export interface RestoreChoice {
  paths: string[];
  toOriginal: boolean;
  /** The typed folder, as typed (unused when restoring to the original location). */
  target: string;
}

export interface RestoreDialogProps {
  snapshot: SnapshotResponse | null;
  isOpen: boolean;
  starting: boolean;
  onStart: (choice: RestoreChoice) => void;
  onClose: () => void;
  /** Items ticked when the dialog opens (from the snapshot browser). */
  initialSelection?: string[];
  /** The restore screen's larger dialog also counts the snapshot's paths and explains the field. */
  detailed?: boolean;
}

/** Asks where to restore a snapshot to; the daemon checks the directory, this only needs text. */
export function RestoreDialog({
  snapshot,
  isOpen,
  starting,
  onStart,
  onClose,
  detailed = false,
  initialSelection,
}: RestoreDialogProps) {
  const [browsing, setBrowsing] = useState(false);
  const [selected, setSelected] = useState<string[]>([]);
  const [toOriginal, setToOriginal] = useState(false);
  const [target, setTarget] = useState('');
  const open = isOpen && snapshot !== null;
  const snapshotId = snapshot?.id;

  // Every opening starts from what the caller ticked, restoring into a folder not yet named.
  useEffect(() => {
    if (!open) return;
    const preset = initialSelection ?? [];
    setSelected(preset);
    setBrowsing(preset.length > 0);
    setToOriginal(false);
    setTarget('');
  }, [open, snapshotId, initialSelection]);

  const blank = target.trim() === '';
  const ready = toOriginal || !blank;
  const landing = toOriginal ? '/' : target.trim();
  return (
    <Modal
      isOpen={open}
      onClose={onClose}
      title="Restore Snapshot"
      size={detailed || browsing ? 'xl' : 'md'}
    >
      {snapshot && (
        <form
          className="space-y-4"
          onSubmit={(event) => {
            event.preventDefault();
            if (ready && !starting) onStart({ paths: selected, toOriginal, target });
          }}
        >
          <dl className="space-y-2 rounded-lg bg-slate-50 p-4 text-sm dark:bg-slate-900/60">
            <DetailRow label="Snapshot">
              <span className="font-mono">{shortId(snapshot.id)}</span>
            </DetailRow>
            <DetailRow label="Date">{formatDate(snapshot.time)}</DetailRow>
            {detailed && (
              <DetailRow label="Paths">{`${(snapshot.paths ?? []).length} path(s)`}</DetailRow>
            )}
          </dl>
          <section aria-label="What to restore" className="space-y-2">
            <div className="flex items-center justify-between gap-3">
              <p className="text-sm">
                {selected.length === 0
                  ? 'The whole snapshot'
                  : `${selected.length} selected item${selected.length === 1 ? '' : 's'}`}
              </p>
              <button
                type="button"
                className="btn-secondary btn-sm"
                aria-expanded={browsing}
                onClick={() => setBrowsing((shown) => !shown)}
              >
                <FolderSearch className="h-4 w-4" aria-hidden="true" />
                {browsing ? 'Hide files' : 'Choose files and folders'}
              </button>
            </div>
            {browsing && (
              <SnapshotBrowser
                snapshotId={snapshot.id}
                selected={selected}
                onSelectedChange={setSelected}
              />
            )}
          </section>
          <fieldset className="space-y-2">
            <legend className="label">Restore to</legend>
            <div className="flex flex-wrap gap-4 text-sm">
              <label className="flex items-center gap-2">
                <input
                  type="radio"
                  name="restore-destination"
                  checked={!toOriginal}
                  onChange={() => setToOriginal(false)}
                />
                A folder
              </label>
              <label className="flex items-center gap-2">
                <input
                  type="radio"
                  name="restore-destination"
                  checked={toOriginal}
                  onChange={() => setToOriginal(true)}
                />
                Original location
              </label>
            </div>
          </fieldset>
          {toOriginal ? (
            <Alert type="warning">
              <p className="font-medium">Files at their original location will be overwritten.</p>
              <p className="mt-1 text-sm">
                {selected.length === 0
                  ? 'Every file of this snapshot is written back where it was backed up from, replacing what is there now.'
                  : 'The selected items are written back where they were backed up from, replacing what is there now.'}
              </p>
            </Alert>
          ) : (
            <>
              <div>
                <FolderField
                  id="restore-target"
                  label="Restore to Directory"
                  value={target}
                  onChange={setTarget}
                  placeholder="/home/user/restored"
                  chooserTitle="Restore to folder"
                  chooseLabel={
                    <>
                      <FolderOpen className="h-4 w-4" aria-hidden="true" />
                      Choose…
                    </>
                  }
                  hint={detailed ? 'Files will be restored to this directory' : undefined}
                />
              </div>
              <Alert type="warning">
                Existing files in the target directory may be overwritten.
              </Alert>
            </>
          )}
          {ready && (
            <div
              className="text-sm text-slate-600 dark:text-slate-300"
              data-testid="restore-landing"
            >
              <p>Files keep their original paths below the destination:</p>
              <ul className="mt-1 space-y-0.5 font-mono break-all">
                {(selected.length === 0 ? (snapshot.paths ?? []) : selected)
                  .slice(0, 3)
                  .map((item) => (
                    <li key={item}>{landingPath(landing, item)}</li>
                  ))}
              </ul>
            </div>
          )}
          <DialogButtons onCancel={onClose}>
            <BusyButton
              type="submit"
              className="btn-primary"
              busy={starting}
              busyText="Starting..."
              icon={<Play className="h-4 w-4" aria-hidden="true" />}
              disabled={!ready || starting}
            >
              Start Restore
            </BusyButton>
          </DialogButtons>
        </form>
      )}
    </Modal>
  );
}
