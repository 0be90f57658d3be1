import { Play } from 'lucide-react';
import type { SnapshotResponse } from '../../api/types';
import { DetailRow, FormDialogButtons, Modal } from '../../components';
import { formatDate, shortId } from '../../format';
import {
  DestinationChoice,
  LandingPreview,
  OverwriteWarning,
  TargetFolder,
} from './RestoreDestination';
import { useRestoreForm } from './useRestoreForm';
import { WhatToRestore } from './WhatToRestore';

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
  const open = isOpen && snapshot !== null;
  const form = useRestoreForm(open, snapshot?.id, initialSelection);
  const { selected, toOriginal, target, ready } = form;
  return (
    <Modal
      isOpen={open}
      onClose={onClose}
      title="Restore Snapshot"
      size={detailed || form.browsing ? 'xl' : 'md'}
    >
      {snapshot && (
        <form
          className="space-y-4"
          onSubmit={(event) => {
            event.preventDefault();
            if (ready && !starting) onStart({ paths: selected, toOriginal, target });
          }}
        >
          <SnapshotFacts snapshot={snapshot} detailed={detailed} />
          <WhatToRestore
            snapshotId={snapshot.id}
            selected={selected}
            onSelectedChange={form.setSelected}
            browsing={form.browsing}
            onToggleBrowsing={form.toggleBrowsing}
          />
          <DestinationChoice toOriginal={toOriginal} onChange={form.setToOriginal} />
          {toOriginal ? (
            <OverwriteWarning everything={selected.length === 0} />
          ) : (
            <TargetFolder target={target} onChange={form.setTarget} detailed={detailed} />
          )}
          {ready && (
            <LandingPreview
              landing={form.landing}
              items={selected.length === 0 ? (snapshot.paths ?? []) : selected}
            />
          )}
          <FormDialogButtons
            onCancel={onClose}
            busy={starting}
            busyText="Starting..."
            icon={<Play className="h-4 w-4" aria-hidden="true" />}
            disabled={!ready || starting}
          >
            Start Restore
          </FormDialogButtons>
        </form>
      )}
    </Modal>
  );
}

function SnapshotFacts({ snapshot, detailed }: { snapshot: SnapshotResponse; detailed: boolean }) {
  return (
    <dl className="space-y-2 rounded-lg bg-slate-50 p-4 text-sm dark:bg-slate-900/60">
      <DetailRow label="Snapshot">
        <span className="font-mono">{shortId(snapshot.id)}</span>
      </DetailRow>
      <DetailRow label="Date">{formatDate(snapshot.time)}</DetailRow>
      {detailed && (
        <DetailRow label="Paths">{`${(snapshot.paths ?? []).length} path(s)`}</DetailRow>
      )}
    </dl>
  );
}
