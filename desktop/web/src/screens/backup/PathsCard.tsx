import { useState } from 'react';
import { Folder, FolderPlus, Trash } from 'lucide-react';
import { errorMessage } from '../../api';
import type { PathInfo } from '../../api/types';
import { Card, EmptyState, EmptyStateAction, IconButton } from '../../components';
import { useBackend } from '../../state/BackendProvider';
import { AddPathDialog } from './AddPathDialog';
import { PathRow } from './PathRow';
import type { PathStateWords } from './PathRow';

const SETTINGS_WORDS: PathStateWords = { present: 'Valid', absent: 'Missing' };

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
        <EmptyState icon={Folder} text="No backup paths configured">
          <EmptyStateAction onClick={() => setDialogOpen(true)}>
            Add your first path
          </EmptyStateAction>
        </EmptyState>
      ) : (
        <ul className="divide-y divide-slate-200 dark:divide-slate-700" aria-label="Backup paths">
          {paths.map((entry) => (
            <PathRow key={entry.path} entry={entry} words={SETTINGS_WORDS} showKind>
              <IconButton
                icon={Trash}
                title="Remove path"
                label={`Remove path ${entry.path}`}
                className="hover:text-red-600 dark:hover:text-red-400"
                onClick={() => remove(entry.path)}
              />
            </PathRow>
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
