import type { ReactNode } from 'react';

/**
 * One fact in a details list (`<dl>`): its name at the left, its value at the
 * right. `className` replaces the row's layout (default: one line, spread out).
 */
export function DetailRow({
  label,
  className = 'flex justify-between gap-4',
  children,
}: {
  label: string;
  className?: string;
  children: ReactNode;
}) {
  return (
    <div className={className}>
      <dt className="text-slate-500 dark:text-slate-400">{label}</dt>
      <dd className="text-right">{children}</dd>
    </div>
  );
}
