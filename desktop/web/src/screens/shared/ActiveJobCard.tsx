import type { ReactNode } from 'react';
import { Download, Square, Upload } from 'lucide-react';
import type { JobResponse } from '../../api/types';
import { Card, ProgressBar } from '../../components';
import { cx } from '../../components/cx';
import { formatRelativeTime } from '../../format';

interface JobCardLook {
  title: string;
  activity: string;
  icon: ReactNode;
  iconClassName: string;
  cancelIcon?: ReactNode;
  progressColor: 'primary' | 'success';
  progressLabel: string;
}

const LOOKS: Record<'backup' | 'restore', JobCardLook> = {
  backup: {
    title: 'Backup in Progress',
    activity: 'Backing up files...',
    icon: <Upload className="h-5 w-5" aria-hidden="true" />,
    iconClassName: 'bg-primary-100 text-primary-600 dark:bg-primary-700/30 dark:text-primary-300',
    cancelIcon: <Square className="h-4 w-4" aria-hidden="true" />,
    progressColor: 'primary',
    progressLabel: 'Backup progress',
  },
  restore: {
    title: 'Restore in Progress',
    activity: 'Restoring files...',
    icon: <Download className="h-5 w-5" aria-hidden="true" />,
    iconClassName: 'bg-green-100 text-green-600 dark:bg-green-900/40 dark:text-green-400',
    progressColor: 'success',
    progressLabel: 'Restore progress',
  },
};

// The card a backup or restore screen shows while its job runs: what is
// happening, since when, a cancel button and the job's progress.
export function ActiveJobCard({
  kind,
  job,
  onCancel,
}: {
  kind: keyof typeof LOOKS;
  job: JobResponse | null;
  onCancel: () => void;
}) {
  if (!job) return null;
  const look = LOOKS[kind];
  const progress = job.progress ?? 0;
  return (
    <Card title={look.title}>
      <div className="mb-4 flex items-center gap-4">
        <span
          className={cx(
            'flex h-10 w-10 shrink-0 items-center justify-center rounded-lg',
            look.iconClassName,
          )}
        >
          {look.icon}
        </span>
        <div className="min-w-0 flex-1">
          <p className="font-medium">{look.activity}</p>
          <p className="text-sm text-slate-500 dark:text-slate-400">
            Started {formatRelativeTime(job.started_at)}
          </p>
        </div>
        <button
          type="button"
          className="btn-ghost text-red-600 hover:bg-red-50 dark:text-red-400 dark:hover:bg-red-950/40"
          onClick={onCancel}
        >
          {look.cancelIcon}
          Cancel
        </button>
      </div>
      <ProgressBar
        value={progress}
        size="lg"
        color={look.progressColor}
        label={look.progressLabel}
      />
      <p className="mt-2 text-center text-sm text-slate-500 dark:text-slate-400">
        {progress}% complete
      </p>
    </Card>
  );
}
