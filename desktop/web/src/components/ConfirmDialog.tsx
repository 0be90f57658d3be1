import type { ReactNode } from 'react';
import { BusyButton } from './BusyButton';
import { DialogButtons } from './DialogButtons';
import { Modal } from './Modal';

export interface ConfirmDialogProps {
  isOpen: boolean;
  onClose: () => void;
  title: string;
  /** What the user is asked to confirm. */
  children: ReactNode;
  confirmText: string;
  /** The confirming button's look ("btn-primary", "btn-danger"). */
  confirmClassName: string;
  onConfirm: () => void;
  /** True while the confirmed action runs; the button is disabled meanwhile. */
  busy: boolean;
  /** Replaces the button's label (with a spinner) while busy; without it the label stays. */
  busyText?: string;
  cancelText?: string;
}

/** A dialog that asks before an action: the question, then Cancel and the confirming button. */
export function ConfirmDialog({
  isOpen,
  onClose,
  title,
  children,
  confirmText,
  confirmClassName,
  onConfirm,
  busy,
  busyText,
  cancelText,
}: ConfirmDialogProps) {
  return (
    <Modal isOpen={isOpen} onClose={onClose} title={title}>
      {children}
      <DialogButtons className="mt-6" cancelText={cancelText} onCancel={onClose}>
        <BusyButton
          className={confirmClassName}
          busy={busy && busyText !== undefined}
          busyText={busyText ?? ''}
          disabled={busy}
          onClick={onConfirm}
        >
          {confirmText}
        </BusyButton>
      </DialogButtons>
    </Modal>
  );
}
