import { useState } from 'react';
import { CircleCheck, CircleExclamationPoint, Folder, FolderPlus, Trash } from 'lucide-react';
import { errorMessage } from '../../api';
import type { PathInfo } from '../../api/types';
import { Card } from '../../components';
import { cx } from '../../components/cx';
import { useBackend } from '../../state/BackendProvider';
import { AddPathDialog } from './AddPathDialog';

export interface PathsCardProps {
  paths: PathInfo[];
  onPathsChange: (paths: PathInfo[]) => void;
  /** The page-level alerts of the screen that holds the card. */
  onSuccess: (text: string) => void;
  onError: (text: string | null) => void;
}

/** The settings screen's list of backup paths, the only place where paths are added and removed. */
export function PathsCard({ paths, onPathsChange, onSuccess, onError }: PathsCardProps) {
  const { addPath, removePath } = useBackend();
  const [dialogOpen, setDialogOpen] = useState(false);
  const [input, setInput] = useState('');
  const [adding, setAdding] = useState(false);

  const closeDialog = () => {
    setDialogOpen(false);
    setInput('');
  };

  const add = async () => {
    setAdding(true);
    onError(null);
    try {
      const reply = await addPath(input.trim());
      onPathsChange(reply.paths ?? []);
      closeDialog();
      onSuccess('Path added successfully');
    } catch (failure) {
      onError(errorMessage(failure, 'Failed to add path'));
    } finally {
      setAdding(false);
    }
  };

  const remove = async (path: string) => {
    onError(null);
    try {
      const reply = await removePath(path);
      onPathsChange(reply.paths ?? []);
      onSuccess('Path removed');
    } catch (failure) {
      onError(errorMessage(failure, 'Failed to remove path'));
    }
  };

  return (
    <Card
      title="Backup Paths"
      subtitle="Directories to include in backups"
      action={
        <button type="button" className="btn-primary btn-sm" onClick={() => setDialogOpen(true)}>
          <FolderPlus className="h-4 w-4" aria-hidden="true" />
          Add Path
        </button>
      }
    >
      {paths.length === 0 ? (
        <div className="py-6 text-center text-slate-500 dark:text-slate-400">
          <Folder className="mx-auto mb-2 h-8 w-8 text-slate-400" aria-hidden="true" />
          <p>No backup paths configured</p>
          <button
            type="button"
            className="mt-2 text-sm font-medium text-primary-600 hover:text-primary-700 dark:text-primary-300 dark:hover:text-primary-200"
            onClick={() => setDialogOpen(true)}
          >
            Add your first path
          </button>
        </div>
      ) : (
        <ul className="divide-y divide-slate-200 dark:divide-slate-700" aria-label="Backup paths">
          {paths.map((entry) => (
            <li key={entry.path} className="flex items-center gap-3 py-3 first:pt-0 last:pb-0">
              <Folder
                className={cx(
                  'h-5 w-5 shrink-0',
                  entry.exists ? 'text-primary-600' : 'text-slate-400',
                )}
                aria-hidden="true"
              />
              <div className="min-w-0 flex-1">
                <p className="truncate font-mono text-sm" title={entry.path}>
                  {entry.path}
                </p>
                {entry.access_error ? (
                  <p className="text-xs text-red-600 dark:text-red-400">{entry.access_error}</p>
                ) : entry.exists ? (
                  <p className="text-xs text-slate-500 dark:text-slate-400">
                    {entry.is_dir ? 'Directory' : 'File'}
                  </p>
                ) : null}
              </div>
              {entry.exists && entry.access_error ? (
                <span className="flex items-center gap-1 text-sm text-red-700 dark:text-red-400">
                  <CircleExclamationPoint className="h-3.5 w-3.5" aria-hidden="true" />
                  Not readable
                </span>
              ) : entry.exists ? (
                <span className="flex items-center gap-1 text-sm text-green-700 dark:text-green-400">
                  <CircleCheck className="h-3.5 w-3.5" aria-hidden="true" />
                  Valid
                </span>
              ) : (
                <span className="flex items-center gap-1 text-sm text-red-600 dark:text-red-400">
                  <CircleExclamationPoint className="h-3.5 w-3.5" aria-hidden="true" />
                  Missing
                </span>
              )}
              <button
                type="button"
                className="btn-icon hover:text-red-600 dark:hover:text-red-400"
                title="Remove path"
                aria-label={`Remove path ${entry.path}`}
                onClick={() => remove(entry.path)}
              >
                <Trash className="h-4 w-4" aria-hidden="true" />
              </button>
            </li>
          ))}
        </ul>
      )}

      <AddPathDialog
        isOpen={dialogOpen}
        value={input}
        adding={adding}
        onChange={setInput}
        onAdd={add}
        onClose={closeDialog}
      />
    </Card>
  );
}
