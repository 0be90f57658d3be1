import { cx } from './cx';

const HEIGHT = { sm: 'h-1', md: 'h-2', lg: 'h-3' } as const;
const FILL = {
  primary: 'bg-primary-600',
  success: 'bg-green-600',
  warning: 'bg-yellow-500',
  danger: 'bg-red-600',
} as const;

export interface ProgressBarProps {
  value: number;
  max?: number;
  showLabel?: boolean;
  size?: keyof typeof HEIGHT;
  color?: keyof typeof FILL;
  className?: string;
  /** Accessible name of the bar. */
  label?: string;
}

/** The share of `value` in `max` as a percentage, clamped to 0..100. */
export function percentOf(value: number, max: number): number {
  const ratio = (value / max) * 100;
  if (!Number.isFinite(ratio)) return ratio === Infinity ? 100 : 0;
  return Math.min(100, Math.max(0, ratio));
}

export function ProgressBar({
  value,
  max = 100,
  showLabel = true,
  size = 'md',
  color = 'primary',
  className,
  label = 'Progress',
}: ProgressBarProps) {
  const percent = percentOf(value, max);
  const rounded = Math.round(percent);
  return (
    <div className={className}>
      <div
        role="progressbar"
        aria-label={label}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={rounded}
        className={cx(
          'w-full overflow-hidden rounded-full bg-slate-200 dark:bg-slate-700',
          HEIGHT[size],
        )}
      >
        <div
          className={cx(
            'h-full rounded-full transition-[width] duration-300 ease-out',
            FILL[color],
          )}
          style={{ width: `${percent}%` }}
        />
      </div>
      {showLabel && <p className="mt-1 text-xs text-slate-500 dark:text-slate-400">{rounded}%</p>}
    </div>
  );
}
