import type { ReactNode } from 'react';
import { ButtonSpinner } from './Spinner';

export interface BusyButtonProps {
  /** While true the button shows the spinner and `busyText` instead of its label. */
  busy: boolean;
  busyText: string;
  /** Shown before the label while idle. */
  icon?: ReactNode;
  className: string;
  type?: 'button' | 'submit';
  /** Disabled while busy unless told otherwise. */
  disabled?: boolean;
  onClick?: () => void;
  children: ReactNode;
}

/** A button whose action takes a while: a spinner and "…ing..." replace its label meanwhile. */
export function BusyButton({
  busy,
  busyText,
  icon,
  className,
  type = 'button',
  disabled = busy,
  onClick,
  children,
}: BusyButtonProps) {
  return (
    <button type={type} className={className} onClick={onClick} disabled={disabled}>
      {busy ? (
        <>
          <ButtonSpinner />
          {busyText}
        </>
      ) : (
        <>
          {icon}
          {children}
        </>
      )}
    </button>
  );
}
