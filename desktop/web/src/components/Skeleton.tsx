import type { CSSProperties } from 'react';
import { cx } from './cx';

export interface SkeletonProps {
  variant?: 'text' | 'circular' | 'rectangular';
  width?: number | string;
  height?: number | string;
  lines?: number;
  className?: string;
}

const BASE = 'animate-pulse bg-slate-200 dark:bg-slate-700';
const SHAPE = { text: 'rounded', circular: 'rounded-full', rectangular: 'rounded-lg' } as const;

export function Skeleton({
  variant = 'rectangular',
  width,
  height,
  lines = 1,
  className,
}: SkeletonProps) {
  const style: CSSProperties = {
    width,
    height: height ?? (variant === 'text' ? '1em' : undefined),
  };
  if (variant === 'text' && lines > 1) {
    return (
      <div className={cx('space-y-2', className)} aria-hidden="true">
        {Array.from({ length: lines }, (_, line) => (
          <div
            key={line}
            className={cx(BASE, SHAPE.text)}
            style={{ ...style, width: line === lines - 1 ? '75%' : width }}
          />
        ))}
      </div>
    );
  }
  return <div className={cx(BASE, SHAPE[variant], className)} style={style} aria-hidden="true" />;
}

/** Stands in for a card while its content loads. */
export function SkeletonCard({ className }: { className?: string }) {
  return (
    <div className={cx('card p-6', className)} aria-busy="true">
      <Skeleton variant="text" width="40%" height="1.5rem" className="mb-4" />
      <Skeleton variant="text" lines={3} />
      <div className="mt-4 flex gap-2">
        <Skeleton width={80} height={32} />
        <Skeleton width={80} height={32} />
      </div>
    </div>
  );
}

/** Stands in for a dashboard tile. */
export function SkeletonTile({ className }: { className?: string }) {
  return (
    <div className={cx('card flex items-center justify-between p-4', className)} aria-busy="true">
      <div className="flex-1 space-y-2">
        <Skeleton variant="text" width="60%" height="0.875rem" />
        <Skeleton variant="text" width="40%" height="1.5rem" />
      </div>
      <Skeleton variant="circular" width={48} height={48} />
    </div>
  );
}

/** Stands in for one list row. */
export function SkeletonRow({ className }: { className?: string }) {
  return (
    <div className={cx('flex items-center gap-4 py-3', className)} aria-busy="true">
      <Skeleton variant="circular" width={40} height={40} />
      <div className="flex-1 space-y-2">
        <Skeleton variant="text" width="60%" height="1rem" />
        <Skeleton variant="text" width="40%" height="0.75rem" />
      </div>
      <Skeleton width={60} height={24} />
    </div>
  );
}
