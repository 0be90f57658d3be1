import { useState } from 'react';
import { Alert } from '../../components';
import { EntryTable } from './EntryTable';
import type { EntrySelection } from './EntryTable';
import { FolderBar } from './FolderBar';
import { coveredBy, toggleSelection } from './paths';
import { useFolderListing } from './useFolderListing';

export interface SnapshotBrowserProps {
  snapshotId: string;
  /** Ticked items (absolute paths); without `onSelectedChange` nothing can be ticked. */
  selected?: string[];
  onSelectedChange?: (paths: string[]) => void;
}

/**
 * Walks a snapshot one folder at a time: breadcrumbs, a table of names, sizes and dates,
 * and (when selectable) a tick box per item. Every control is a native button or check
 * box, so the keyboard reaches all of it.
 */
export function SnapshotBrowser({
  snapshotId,
  selected = [],
  onSelectedChange,
}: SnapshotBrowserProps) {
  const [path, setPath] = useState('/');
  const { entries, loading, error, shown, showMore } = useFolderListing(snapshotId, path);
  const folderCovered = coveredBy(path, selected);
  const selection: EntrySelection | undefined = onSelectedChange && {
    isTicked: (entry) => folderCovered || selected.includes(entry.path),
    folderCovered,
    onToggle: (entry) => onSelectedChange(toggleSelection(selected, entry.path)),
  };

  return (
    <div className="space-y-3">
      <FolderBar path={path} onOpen={setPath} />
      {error && <Alert type="error">{error}</Alert>}
      <div className="max-h-72 overflow-auto rounded-lg border border-slate-200 dark:border-slate-700">
        {loading ? (
          <div className="flex justify-center py-6" role="status" aria-label="Loading folder">
            <div className="h-6 w-6 animate-spin rounded-full border-2 border-primary-600 border-t-transparent" />
          </div>
        ) : entries.length === 0 ? (
          !error && (
            <p className="py-6 text-center text-sm text-slate-500 dark:text-slate-400">
              This folder is empty
            </p>
          )
        ) : (
          <EntryTable
            path={path}
            entries={entries.slice(0, shown)}
            selection={selection}
            onOpen={setPath}
          />
        )}
      </div>
      {!loading && entries.length > shown && (
        <button type="button" className="btn-secondary btn-sm" onClick={showMore}>
          Show more ({entries.length - shown} not shown)
        </button>
      )}
      {onSelectedChange && (
        <SelectionLine count={selected.length} onClear={() => onSelectedChange([])} />
      )}
    </div>
  );
}

/** How many items are ticked, with the button that unticks them all. */
function SelectionLine({ count, onClear }: { count: number; onClear: () => void }) {
  return (
    <div className="flex items-center justify-between gap-3 text-sm" aria-live="polite">
      <span>
        {count === 0
          ? 'Nothing ticked: the whole snapshot will be restored'
          : `${count} item${count === 1 ? '' : 's'} selected`}
      </span>
      {count > 0 && (
        <button type="button" className="btn-ghost btn-sm" onClick={onClear}>
          Clear selection
        </button>
      )}
    </div>
  );
}
