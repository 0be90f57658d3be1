import { FolderSearch } from 'lucide-react';
import { SnapshotBrowser } from '../browse/SnapshotBrowser';

/** What the restore takes: the whole snapshot, or the items ticked in its file browser. */
export function WhatToRestore({
  snapshotId,
  selected,
  onSelectedChange,
  browsing,
  onToggleBrowsing,
}: {
  snapshotId: string;
  selected: string[];
  onSelectedChange: (paths: string[]) => void;
  browsing: boolean;
  onToggleBrowsing: () => void;
}) {
  return (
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
          onClick={onToggleBrowsing}
        >
          <FolderSearch className="h-4 w-4" aria-hidden="true" />
          {browsing ? 'Hide files' : 'Choose files and folders'}
        </button>
      </div>
      {browsing && (
        <SnapshotBrowser
          snapshotId={snapshotId}
          selected={selected}
          onSelectedChange={onSelectedChange}
        />
      )}
    </section>
  );
}
