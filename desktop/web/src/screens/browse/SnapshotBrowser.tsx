import { useEffect, useState } from 'react';
import { ArrowUp, File, Folder, Link } from 'lucide-react';
import { errorMessage } from '../../api';
import { listSnapshotFiles } from '../../api/snapshotContents';
import type { SnapshotEntry } from '../../api/snapshotContents';
import { Alert } from '../../components';
import { formatByteSize, formatDate } from '../../format';
import { breadcrumbs, coveredBy, parentOf, toggleSelection } from './paths';

/** Rows drawn at first in one folder; more on request, so a huge folder stays quick. */
export const PAGE_ROWS = 500;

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
  const [entries, setEntries] = useState<SnapshotEntry[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [shown, setShown] = useState(PAGE_ROWS);

  useEffect(() => {
    let current = true;
    setLoading(true);
    setError(null);
    setShown(PAGE_ROWS);
    listSnapshotFiles(snapshotId, path)
      .then((reply) => current && setEntries(reply.entries ?? []))
      .catch((failure) => {
        if (!current) return;
        setEntries([]);
        setError(errorMessage(failure, 'Failed to list the folder'));
      })
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [snapshotId, path]);

  const selectable = onSelectedChange !== undefined;
  const crumbs = breadcrumbs(path);
  const folderCovered = coveredBy(path, selected);

  return (
    <div className="space-y-3">
      <div className="flex items-center gap-2">
        <button
          type="button"
          className="btn-icon"
          title="Parent folder"
          aria-label="Parent folder"
          disabled={path === '/'}
          onClick={() => setPath(parentOf(path))}
        >
          <ArrowUp className="h-4 w-4" aria-hidden="true" />
        </button>
        <nav aria-label="Folder path" className="min-w-0 flex-1">
          <ol className="flex flex-wrap items-center gap-1 text-sm">
            {crumbs.map((crumb, index) => {
              const last = index === crumbs.length - 1;
              return (
                <li key={crumb.path} className="flex items-center gap-1">
                  {index > 0 && (
                    <span aria-hidden="true" className="text-slate-400">
                      /
                    </span>
                  )}
                  {last ? (
                    <span aria-current="location" className="font-mono font-medium">
                      {crumb.label}
                    </span>
                  ) : (
                    <button
                      type="button"
                      className="font-mono text-primary-700 underline-offset-2 hover:underline dark:text-primary-300"
                      onClick={() => setPath(crumb.path)}
                    >
                      {crumb.label}
                    </button>
                  )}
                </li>
              );
            })}
          </ol>
        </nav>
      </div>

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
          <table className="w-full text-sm" aria-label={`Contents of ${path}`}>
            <thead className="sticky top-0 bg-slate-50 text-left text-xs text-slate-600 dark:bg-slate-800 dark:text-slate-300">
              <tr>
                {selectable && (
                  <th scope="col" className="w-8 px-3 py-2">
                    <span className="sr-only">Selected</span>
                  </th>
                )}
                <th scope="col" className="px-3 py-2">
                  Name
                </th>
                <th scope="col" className="px-3 py-2 text-right">
                  Size
                </th>
                <th scope="col" className="px-3 py-2">
                  Modified
                </th>
              </tr>
            </thead>
            <tbody className="divide-y divide-slate-100 dark:divide-slate-700">
              {entries.slice(0, shown).map((entry) => {
                const ticked = folderCovered || selected.includes(entry.path);
                return (
                  <tr key={entry.path} className="hover:bg-slate-50 dark:hover:bg-slate-700/40">
                    {selectable && (
                      <td className="px-3 py-1.5">
                        <input
                          type="checkbox"
                          checked={ticked}
                          disabled={folderCovered}
                          aria-label={`Select ${entry.name}`}
                          onChange={() => onSelectedChange?.(toggleSelection(selected, entry.path))}
                        />
                      </td>
                    )}
                    <td className="px-3 py-1.5">
                      <EntryName entry={entry} onOpen={() => setPath(entry.path)} />
                    </td>
                    <td className="px-3 py-1.5 text-right whitespace-nowrap">
                      {entry.type === 'dir' ? '—' : formatByteSize(entry.size)}
                    </td>
                    <td className="px-3 py-1.5 whitespace-nowrap text-slate-600 dark:text-slate-300">
                      {formatDate(entry.mtime)}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        )}
      </div>
      {!loading && entries.length > shown && (
        <button
          type="button"
          className="btn-secondary btn-sm"
          onClick={() => setShown((count) => count + PAGE_ROWS)}
        >
          Show more ({entries.length - shown} not shown)
        </button>
      )}
      {selectable && (
        <div className="flex items-center justify-between gap-3 text-sm" aria-live="polite">
          <span>
            {selected.length === 0
              ? 'Nothing ticked: the whole snapshot will be restored'
              : `${selected.length} item${selected.length === 1 ? '' : 's'} selected`}
          </span>
          {selected.length > 0 && (
            <button
              type="button"
              className="btn-ghost btn-sm"
              onClick={() => onSelectedChange?.([])}
            >
              Clear selection
            </button>
          )}
        </div>
      )}
    </div>
  );
}

function EntryName({ entry, onOpen }: { entry: SnapshotEntry; onOpen: () => void }) {
  if (entry.type === 'dir') {
    return (
      <button
        type="button"
        className="flex items-center gap-2 text-left font-medium text-primary-700 hover:underline dark:text-primary-300"
        onClick={onOpen}
        aria-label={`Open folder ${entry.name}`}
      >
        <Folder className="h-4 w-4 shrink-0" aria-hidden="true" />
        <span className="break-all">{entry.name}</span>
      </button>
    );
  }
  const Icon = entry.type === 'symlink' ? Link : File;
  return (
    <span className="flex items-center gap-2">
      <Icon className="h-4 w-4 shrink-0 text-slate-400" aria-hidden="true" />
      <span className="break-all">{entry.name}</span>
    </span>
  );
}
