import type { LucideIcon } from 'lucide-react';
import { cx } from './cx';

export interface IconButtonProps {
  icon: LucideIcon;
  /** The tooltip; also the button's name unless `label` names it. */
  title: string;
  /** The accessible name, where it says more than the tooltip. */
  label?: string;
  /** Colours added to `btn-icon` (usually the hover colour). */
  className?: string;
  disabled?: boolean;
  onClick: () => void;
}

/** A small button that shows only an icon, with a tooltip. */
export function IconButton({
  icon: Icon,
  title,
  label,
  className,
  disabled,
  onClick,
}: IconButtonProps) {
  return (
    <button
      type="button"
      className={cx('btn-icon', className)}
      title={title}
      aria-label={label}
      disabled={disabled}
      onClick={onClick}
    >
      <Icon className="h-4 w-4" aria-hidden="true" />
    </button>
  );
}
