import {
  CircleCheck,
  CircleExclamationPoint,
  Info,
  TriangleExclamationPoint,
  X,
} from 'lucide-react';
import type { Toast, ToastType } from '../state/ToastProvider';
import { cx } from './cx';

const LOOK: Record<ToastType, { panel: string; icon: string; Symbol: typeof Info }> = {
  success: {
    panel: 'border-green-200 bg-green-50 dark:border-green-800/60 dark:bg-green-950/80',
    icon: 'text-green-600 dark:text-green-400',
    Symbol: CircleCheck,
  },
  error: {
    panel: 'border-red-200 bg-red-50 dark:border-red-800/60 dark:bg-red-950/80',
    icon: 'text-red-600 dark:text-red-400',
    Symbol: CircleExclamationPoint,
  },
  warning: {
    panel: 'border-yellow-200 bg-yellow-50 dark:border-yellow-800/60 dark:bg-yellow-950/80',
    icon: 'text-yellow-600 dark:text-yellow-400',
    Symbol: TriangleExclamationPoint,
  },
  info: {
    panel: 'border-blue-200 bg-blue-50 dark:border-blue-800/60 dark:bg-blue-950/80',
    icon: 'text-blue-600 dark:text-blue-400',
    Symbol: Info,
  },
};

/** The toast stack at the bottom-right corner, oldest on top. */
export function ToastViewport({
  toasts,
  onClose,
}: {
  toasts: Toast[];
  onClose: (id: string) => void;
}) {
  return (
    <div className="pointer-events-none fixed right-4 bottom-4 z-[100] flex w-[calc(100%-2rem)] max-w-sm flex-col gap-2">
      {toasts.map((toast) => {
        const { panel, icon, Symbol } = LOOK[toast.type];
        return (
          <div
            key={toast.id}
            role="alert"
            data-toast={toast.type}
            className={cx(
              'pointer-events-auto flex animate-toast-in gap-3 rounded-lg border p-4 shadow-lg',
              panel,
            )}
          >
            <Symbol className={cx('mt-0.5 h-5 w-5 shrink-0', icon)} aria-hidden="true" />
            <div className="min-w-0 flex-1">
              <p className="font-medium text-slate-900 dark:text-slate-100">{toast.title}</p>
              {toast.message && (
                <p className="mt-1 text-sm text-slate-600 dark:text-slate-300">{toast.message}</p>
              )}
            </div>
            <button
              type="button"
              onClick={() => onClose(toast.id)}
              aria-label="Close notification"
              className="shrink-0 self-start rounded text-slate-400 hover:text-slate-600 dark:hover:text-slate-200"
            >
              <X className="h-4 w-4" aria-hidden="true" />
            </button>
          </div>
        );
      })}
    </div>
  );
}
