import type { ReactNode } from 'react';
import { cx } from './cx';

/** The screen spinner: a ring centred in an area 16rem high, with an optional line under it. */
export function ScreenSpinner({ label = 'Loading', hint }: { label?: string; hint?: ReactNode }) {
  return (
    <div
      className="flex h-64 flex-col items-center justify-center gap-4"
      role="status"
      aria-label={label}
    >
      <div className="h-8 w-8 animate-spin rounded-full border-2 border-primary-600 border-t-transparent" />
      {hint && <p className="text-sm text-slate-500 dark:text-slate-400">{hint}</p>}
    </div>
  );
}

/** The button spinner, shown before a button's label while its action runs. */
export function ButtonSpinner({ className }: { className?: string }) {
  return (
    <span
      aria-hidden="true"
      className={cx(
        'inline-block h-4 w-4 animate-spin rounded-full border-2 border-white border-t-transparent',
        className,
      )}
    />
  );
}
