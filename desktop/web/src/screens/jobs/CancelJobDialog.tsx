import { DialogButtons, Modal } from '../../components';

/** Asks before an active job is cancelled. */
export function CancelJobDialog({
  isOpen,
  cancelling,
  onConfirm,
  onClose,
}: {
  isOpen: boolean;
  cancelling: boolean;
  onConfirm: () => void;
  onClose: () => void;
}) {
  return (
    <Modal isOpen={isOpen} onClose={onClose} title="Cancel Job">
      <p className="text-slate-600 dark:text-slate-300">
        Are you sure you want to cancel this job? This action cannot be undone.
      </p>
      <DialogButtons className="mt-6" cancelText="Keep Running" onCancel={onClose}>
        <button type="button" className="btn-danger" onClick={onConfirm} disabled={cancelling}>
          Cancel Job
        </button>
      </DialogButtons>
    </Modal>
  );
}
