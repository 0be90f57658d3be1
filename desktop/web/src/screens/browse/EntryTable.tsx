import { File, Folder, Link } from 'lucide-react';
import type { SnapshotEntry } from '../../api/snapshotContents';
import { formatByteSize, formatDate } from '../../format';

/** Where the table offers tick boxes: the ticked items and whether the whole folder is ticked. */
export interface EntrySelection {
  isTicked: (entry: SnapshotEntry) => boolean;
  /** The folder itself is ticked: its items show ticked and cannot be changed one by one. */
  folderCovered: boolean;
  onToggle: (entry: SnapshotEntry) => void;
}

/** A folder's items: name (folders open on click), size and modification time. */
export function EntryTable({
  path,
  entries,
  selection,
  onOpen,
}: {
  path: string;
  entries: SnapshotEntry[];
  /** Absent: nothing can be ticked. */
  selection?: EntrySelection;
  onOpen: (path: string) => void;
}) {
  return (
    <table className="w-full text-sm" aria-label={`Contents of ${path}`}>
      <thead className="sticky top-0 bg-slate-50 text-left text-xs text-slate-600 dark:bg-slate-800 dark:text-slate-300">
        <tr>
          {selection && (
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
        {entries.map((entry) => (
          <tr key={entry.path} className="hover:bg-slate-50 dark:hover:bg-slate-700/40">
            {selection && (
              <td className="px-3 py-1.5">
                <input
                  type="checkbox"
                  checked={selection.isTicked(entry)}
                  disabled={selection.folderCovered}
                  aria-label={`Select ${entry.name}`}
                  onChange={() => selection.onToggle(entry)}
                />
              </td>
            )}
            <td className="px-3 py-1.5">
              <EntryName entry={entry} onOpen={() => onOpen(entry.path)} />
            </td>
            <td className="px-3 py-1.5 text-right whitespace-nowrap">
              {entry.type === 'dir' ? '—' : formatByteSize(entry.size)}
            </td>
            <td className="px-3 py-1.5 whitespace-nowrap text-slate-600 dark:text-slate-300">
              {formatDate(entry.mtime)}
            </td>
          </tr>
        ))}
      </tbody>
    </table>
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
