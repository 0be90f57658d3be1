import type { ReactNode } from 'react';
import { cx } from './cx';

export interface DialogButtonsProps {
  /** The secondary button that leaves the dialog. */
  onCancel: () => void;
  cancelText?: string;
  /** Space above the row ("mt-6", "pt-2"). */
  className?: string;
  /** The dialog's own buttons, right of the cancel button. */
  children?: ReactNode;
}

/** The button row at the foot of a dialog: leave it, then the dialog's actions. */
export function DialogButtons({
  onCancel,
  cancelText = 'Cancel',
  className,
  children,
}: DialogButtonsProps) {
  return (
    <div className={cx(className, 'flex justify-end gap-3')}>
      <button type="button" className="btn-secondary" onClick={onCancel}>
        {cancelText}
      </button>
      {children}
    </div>
  );
}
