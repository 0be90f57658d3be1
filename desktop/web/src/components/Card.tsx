import type { ReactNode } from 'react';
import { cx } from './cx';

export interface CardProps {
  title?: ReactNode;
  subtitle?: ReactNode;
  /** Placed at the right of the title row. */
  action?: ReactNode;
  className?: string;
  children?: ReactNode;
}

export function Card({ title, subtitle, action, className, children }: CardProps) {
  const hasHeader = title !== undefined || action !== undefined;
  return (
    <section className={cx('card', className)}>
      {hasHeader && (
        <div className="flex items-center justify-between gap-4 border-b border-slate-200 px-6 py-4 dark:border-slate-700">
          <div className="min-w-0">
            {title !== undefined && <h2 className="text-lg font-semibold">{title}</h2>}
            {subtitle !== undefined && (
              <p className="text-sm text-slate-500 dark:text-slate-400">{subtitle}</p>
            )}
          </div>
          {action !== undefined && <div className="shrink-0">{action}</div>}
        </div>
      )}
      <div className="p-6">{children}</div>
    </section>
  );
}
