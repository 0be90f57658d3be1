import { cx } from './cx';

const GREEN = 'bg-green-100 text-green-800 dark:bg-green-900/40 dark:text-green-300';
const BLUE = 'bg-blue-100 text-blue-800 dark:bg-blue-900/40 dark:text-blue-300';
const YELLOW = 'bg-yellow-100 text-yellow-800 dark:bg-yellow-900/40 dark:text-yellow-300';
const RED = 'bg-red-100 text-red-800 dark:bg-red-900/40 dark:text-red-300';
const GREY = 'bg-slate-100 text-slate-700 dark:bg-slate-700 dark:text-slate-300';

// Jobs may also report "in-progress" (hyphenated); it is running like "in_progress".
const TONES: Record<string, string> = {
  active: GREEN,
  completed: GREEN,
  success: GREEN,
  healthy: GREEN,
  connected: GREEN,
  pending: BLUE,
  running: BLUE,
  in_progress: BLUE,
  'in-progress': BLUE,
  warning: YELLOW,
  waiting: YELLOW,
  error: RED,
  failed: RED,
  cancelled: RED,
};

export type StatusTone = 'green' | 'blue' | 'yellow' | 'red' | 'grey';

const TONE_NAMES = new Map<string, StatusTone>([
  [GREEN, 'green'],
  [BLUE, 'blue'],
  [YELLOW, 'yellow'],
  [RED, 'red'],
  [GREY, 'grey'],
]);

export function statusTone(status: string): StatusTone {
  return TONE_NAMES.get(TONES[status.toLowerCase()] ?? GREY)!;
}

export interface StatusBadgeProps {
  status: string;
  className?: string;
}

export function StatusBadge({ status, className }: StatusBadgeProps) {
  const word = status ?? '';
  return (
    <span
      className={cx(
        'inline-flex items-center rounded-full px-2.5 py-0.5 text-xs font-medium',
        TONES[word.toLowerCase()] ?? GREY,
        className,
      )}
      data-tone={statusTone(word)}
    >
      {word.replace(/_/g, ' ')}
    </span>
  );
}
