import type { ReactNode } from 'react';
import {
  CircleCheck,
  CircleExclamationPoint,
  Info,
  TriangleExclamationPoint,
  X,
} from 'lucide-react';
import { cx } from './cx';

export type AlertType = 'info' | 'success' | 'warning' | 'error';

const LOOK: Record<AlertType, { box: string; icon: string; Symbol: typeof Info }> = {
  info: {
    box: 'bg-blue-50 border-blue-200 text-blue-800 dark:bg-blue-950/40 dark:border-blue-800/60 dark:text-blue-200',
    icon: 'text-blue-500 dark:text-blue-400',
    Symbol: Info,
  },
  success: {
    box: 'bg-green-50 border-green-200 text-green-800 dark:bg-green-950/40 dark:border-green-800/60 dark:text-green-200',
    icon: 'text-green-500 dark:text-green-400',
    Symbol: CircleCheck,
  },
  warning: {
    box: 'bg-yellow-50 border-yellow-200 text-yellow-800 dark:bg-yellow-950/40 dark:border-yellow-800/60 dark:text-yellow-200',
    icon: 'text-yellow-500 dark:text-yellow-400',
    Symbol: TriangleExclamationPoint,
  },
  error: {
    box: 'bg-red-50 border-red-200 text-red-800 dark:bg-red-950/40 dark:border-red-800/60 dark:text-red-200',
    icon: 'text-red-500 dark:text-red-400',
    Symbol: CircleExclamationPoint,
  },
};

export interface AlertProps {
  type: AlertType;
  title?: ReactNode;
  children?: ReactNode;
  /** When given, an X at the right runs it. */
  onClose?: () => void;
  /** Replaces the type's symbol. */
  icon?: ReactNode;
  className?: string;
}

export function Alert({ type, title, children, onClose, icon, className }: AlertProps) {
  const { box, icon: iconTone, Symbol } = LOOK[type];
  return (
    <div className={cx('flex gap-3 rounded-lg border p-4', box, className)} data-alert={type}>
      <span className={cx('mt-0.5 shrink-0', iconTone)} aria-hidden="true">
        {icon ?? <Symbol className="h-5 w-5" />}
      </span>
      <div className="min-w-0 flex-1">
        {title !== undefined ? (
          <>
            <p className="font-medium">{title}</p>
            {children !== undefined && <div className="mt-1 text-sm opacity-90">{children}</div>}
          </>
        ) : (
          children
        )}
      </div>
      {onClose && (
        <button
          type="button"
          onClick={onClose}
          aria-label="Close"
          className="shrink-0 self-start rounded opacity-50 transition-opacity hover:opacity-100"
        >
          <X className="h-4 w-4" aria-hidden="true" />
        </button>
      )}
    </div>
  );
}

/** A screen's closable message: an alert while `message` is set, nothing once closed. */
export function MessageAlert({
  type,
  message,
  onClose,
}: {
  type: AlertType;
  message: string | null;
  onClose: (message: null) => void;
}) {
  if (!message) return null;
  return (
    <Alert type={type} onClose={() => onClose(null)}>
      {message}
    </Alert>
  );
}
