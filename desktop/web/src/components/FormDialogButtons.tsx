import type { ReactNode } from 'react';
import { BusyButton } from './BusyButton';
import { DialogButtons } from './DialogButtons';

export interface FormDialogButtonsProps {
  onCancel: () => void;
  /** While true the submit button shows the spinner and `busyText`. */
  busy: boolean;
  busyText: string;
  icon?: ReactNode;
  /** Disabled while busy unless told otherwise. */
  disabled?: boolean;
  /**
   * Called by the primary button when the dialog is not a <form>; without it the
   * button submits the form around it.
   */
  onSubmit?: () => void;
  /** The submit button's label. */
  children: ReactNode;
}

/** The foot of a dialog that is a form: Cancel, then the primary button that submits it. */
export function FormDialogButtons({
  onCancel,
  busy,
  busyText,
  icon,
  disabled,
  onSubmit,
  children,
}: FormDialogButtonsProps) {
  return (
    <DialogButtons onCancel={onCancel}>
      <BusyButton
        type={onSubmit ? 'button' : 'submit'}
        onClick={onSubmit}
        className="btn-primary"
        busy={busy}
        busyText={busyText}
        icon={icon}
        disabled={disabled}
      >
        {children}
      </BusyButton>
    </DialogButtons>
  );
}
