import type { ReactNode } from 'react';

/**
 * One fact in a details list (`<dl>`): its name at the left, its value at the
 * right. `className` replaces the row's layout (default: one line, spread out)
 * and `valueClassName` the value's (default: right-aligned); empty for none.
 */
export function DetailRow({
  label,
  className = 'flex justify-between gap-4',
  valueClassName = 'text-right',
  valueTestId,
  children,
}: {
  label: string;
  className?: string;
  valueClassName?: string;
  /** A test id for the value. */
  valueTestId?: string;
  children: ReactNode;
}) {
  return (
    <div className={className || undefined}>
      <dt className="text-slate-500 dark:text-slate-400">{label}</dt>
      <dd className={valueClassName || undefined} data-testid={valueTestId}>
        {children}
      </dd>
    </div>
  );
}
