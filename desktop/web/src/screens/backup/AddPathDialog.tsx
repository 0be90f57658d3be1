import { useState } from 'react';
import { Modal } from '../../components';
import { HostUnsupportedError, chooseFolder, isDesktop } from '../../host';

export interface AddPathDialogProps {
  isOpen: boolean;
  value: string;
  adding: boolean;
  onChange: (value: string) => void;
  onAdd: () => void;
  /** Closes the dialog; the caller also empties the input. */
  onClose: () => void;
}

export function AddPathDialog({
  isOpen,
  value,
  adding,
  onChange,
  onAdd,
  onClose,
}: AddPathDialogProps) {
  const blank = value.trim() === '';
  const [pickError, setPickError] = useState<string | null>(null);
  const pick = async () => {
    setPickError(null);
    try {
      const folder = await chooseFolder('Choose a folder to back up');
      if (folder) onChange(folder);
    } catch (failure) {
      setPickError(
        failure instanceof HostUnsupportedError
          ? failure.message
          : `The folder chooser failed: ${failure instanceof Error ? failure.message : String(failure)}`,
      );
    }
  };
  return (
    <Modal isOpen={isOpen} onClose={onClose} title="Add Backup Path">
      <form
        onSubmit={(event) => {
          event.preventDefault();
          if (!blank && !adding) onAdd();
        }}
      >
        <label className="label" htmlFor="backup-path-input">
          Directory Path
        </label>
        <div className="flex gap-2">
          <input
            id="backup-path-input"
            className="input font-mono"
            placeholder="/home/user/documents"
            value={value}
            onChange={(event) => onChange(event.target.value)}
            autoFocus
            autoComplete="off"
            spellCheck={false}
            aria-describedby="backup-path-hint"
          />
          {isDesktop && (
            <button type="button" className="btn-secondary shrink-0" onClick={pick}>
              Choose Folder…
            </button>
          )}
        </div>
        <p id="backup-path-hint" className="mt-1 text-sm text-slate-600 dark:text-slate-400">
          Enter the full path to the directory you want to back up; ~/ stands for your home folder
        </p>
        {pickError && (
          <p className="mt-1 text-sm text-red-700 dark:text-red-400" role="alert">
            {pickError}
          </p>
        )}
        <div className="mt-6 flex justify-end gap-3">
          <button type="button" className="btn-secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="btn-primary" disabled={blank || adding}>
            {adding ? 'Adding...' : 'Add Path'}
          </button>
        </div>
      </form>
    </Modal>
  );
}
