import { useState } from 'react';
import type { SnapshotResponse } from '../../api/types';
import { useBackend } from '../../state/BackendProvider';

export interface ComparedPair {
  from: SnapshotResponse;
  to: SnapshotResponse;
}

/**
 * Which of the snapshots screen's dialogs is open, on which snapshot: details,
 * browse (with its ticked items), compare, and restore (of the held snapshot,
 * with the items ticked in the browser).
 */
export function useSnapshotDialogs() {
  const { getSnapshot } = useBackend();
  const [held, setHeld] = useState<SnapshotResponse | null>(null);
  const [detailsOpen, setDetailsOpen] = useState(false);
  const [restoreOpen, setRestoreOpen] = useState(false);
  const [restoreSelection, setRestoreSelection] = useState<string[] | undefined>(undefined);
  const [browsed, setBrowsed] = useState<SnapshotResponse | null>(null);
  const [browseSelection, setBrowseSelection] = useState<string[]>([]);
  const [compared, setCompared] = useState<ComparedPair | null>(null);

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

  /** A restore started: every dialog that led to it closes. */
  const closeAfterRestore = () => {
    setRestoreOpen(false);
    setBrowsed(null);
    setDetailsOpen(false);
    setHeld(null);
  };

  return {
    held,
    details: detailsOpen ? held : null,
    showDetails,
    closeDetails: () => setDetailsOpen(false),
    restoreOpen,
    restoreSelection,
    openRestore,
    reopenRestore: () => setRestoreOpen(true),
    closeRestore: () => setRestoreOpen(false),
    closeAfterRestore,
    browsed,
    browseSelection,
    setBrowseSelection,
    openBrowser,
    closeBrowser: () => setBrowsed(null),
    compared,
    compare: setCompared,
  };
}

export type SnapshotDialogs = ReturnType<typeof useSnapshotDialogs>;
