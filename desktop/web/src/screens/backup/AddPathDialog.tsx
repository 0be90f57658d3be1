import { DialogButtons, Modal } from '../../components';
import { FolderField } from '../shared/FolderField';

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
        <FolderField
          id="backup-path-input"
          label="Directory Path"
          value={value}
          onChange={onChange}
          placeholder="/home/user/documents"
          chooserTitle="Choose a folder to back up"
          chooseLabel="Choose Folder…"
          hint="Enter the full path to the directory you want to back up; ~/ stands for your home folder"
        />
        <DialogButtons className="mt-6" onCancel={onClose}>
          <button type="submit" className="btn-primary" disabled={blank || adding}>
            {adding ? 'Adding...' : 'Add Path'}
          </button>
        </DialogButtons>
      </form>
    </Modal>
  );
}
