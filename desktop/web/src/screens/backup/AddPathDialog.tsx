import { Modal } from '../../components';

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
        <input
          id="backup-path-input"
          className="input font-mono"
          placeholder="/home/user/documents"
          value={value}
          onChange={(event) => onChange(event.target.value)}
          autoFocus
          autoComplete="off"
          spellCheck={false}
        />
        <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">
          Enter the full path to the directory you want to back up
        </p>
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
