import type { ReactNode } from 'react';
import type { JobResponse } from '../../api/types';
import { Card, ProgressBar } from '../../components';
import { cx } from '../../components/cx';
import { formatRelativeTime } from '../../format';

type ProgressColor = 'primary' | 'success';

// The card a backup or restore screen shows while its job runs: what is
// happening, since when, a cancel button and the job's progress.
export function ActiveJobCard({
  title,
  activity,
  icon,
  iconClassName,
  job,
  onCancel,
  cancelIcon,
  progressColor = 'primary',
  progressLabel,
}: {
  title: string;
  activity: string;
  icon: ReactNode;
  iconClassName: string;
  job: JobResponse;
  onCancel: () => void;
  cancelIcon?: ReactNode;
  progressColor?: ProgressColor;
  progressLabel: string;
}) {
  const progress = job.progress ?? 0;
  return (
    <Card title={title}>
      <div className="mb-4 flex items-center gap-4">
        <span
          className={cx(
            'flex h-10 w-10 shrink-0 items-center justify-center rounded-lg',
            iconClassName,
          )}
        >
          {icon}
        </span>
        <div className="min-w-0 flex-1">
          <p className="font-medium">{activity}</p>
          <p className="text-sm text-slate-500 dark:text-slate-400">
            Started {formatRelativeTime(job.started_at)}
          </p>
        </div>
        <button
          type="button"
          className="btn-ghost text-red-600 hover:bg-red-50 dark:text-red-400 dark:hover:bg-red-950/40"
          onClick={onCancel}
        >
          {cancelIcon}
          Cancel
        </button>
      </div>
      <ProgressBar value={progress} size="lg" color={progressColor} label={progressLabel} />
      <p className="mt-2 text-center text-sm text-slate-500 dark:text-slate-400">
        {progress}% complete
      </p>
    </Card>
  );
}
