import { cx } from './cx';

/** The screen spinner: a ring centred in an area 16rem high. */
export function ScreenSpinner({ label = 'Loading' }: { label?: string }) {
  return (
    <div className="flex h-64 items-center justify-center" role="status" aria-label={label}>
      <div className="h-8 w-8 animate-spin rounded-full border-2 border-primary-600 border-t-transparent" />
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
