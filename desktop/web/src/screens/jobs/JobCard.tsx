import { CircleX } from 'lucide-react';
import type { JobResponse } from '../../api/types';
import { Card, Chip, ProgressBar, StatusBadge } from '../../components';
import { cx } from '../../components/cx';
import { capitalize } from '../../format';
import { isActiveJob } from '../shared/jobs';
import { JobTypeIcon } from './icons';
import { jobTimingText, scheduleText } from './rules';

/** One job in the list: what it is, its state and timing, and its buttons. */
export function JobCard({
  job,
  onDetails,
  onCancel,
}: {
  job: JobResponse;
  onDetails: () => void;
  onCancel: () => void;
}) {
  const active = isActiveJob(job);
  return (
    <Card>
      <div className="flex flex-wrap items-start gap-4" data-job={job.id}>
        <span
          className={cx(
            'flex h-10 w-10 shrink-0 items-center justify-center rounded-lg',
            active
              ? 'bg-primary-100 text-primary-600 dark:bg-primary-700/30 dark:text-primary-300'
              : 'bg-slate-100 text-slate-500 dark:bg-slate-700 dark:text-slate-300',
          )}
        >
          <JobTypeIcon type={job.type} className="h-5 w-5" />
        </span>
        <JobSummary job={job} active={active} />
        <div className="ml-auto flex shrink-0 gap-2">
          <button type="button" className="btn-ghost btn-sm" onClick={onDetails}>
            Details
          </button>
          {active && (
            <button
              type="button"
              className="btn-ghost btn-sm text-red-600 hover:bg-red-50 dark:text-red-400 dark:hover:bg-red-950/40"
              onClick={onCancel}
            >
              <CircleX className="h-4 w-4" aria-hidden="true" />
              Cancel
            </button>
          )}
        </div>
      </div>
    </Card>
  );
}

function JobSummary({ job, active }: { job: JobResponse; active: boolean }) {
  const schedule = scheduleText(job);
  return (
    <div className="min-w-0 flex-1 basis-48">
      <p className="flex flex-wrap items-center gap-2">
        <span className="font-medium">{capitalize(job.type)}</span>
        <StatusBadge status={job.status ?? ''} />
        {schedule && <Chip>{schedule}</Chip>}
      </p>
      <p className="text-sm text-slate-500 dark:text-slate-400">{jobTimingText(job)}</p>
      {job.error && (
        <p className="truncate text-sm text-red-600 dark:text-red-400" title={job.error}>
          {job.error}
        </p>
      )}
      {active && (
        <div className="mt-2 max-w-xs">
          <ProgressBar value={job.progress ?? 0} size="sm" showLabel={false} label="Job progress" />
          <p className="mt-1 text-xs text-slate-500 dark:text-slate-400">{job.progress ?? 0}%</p>
        </div>
      )}
    </div>
  );
}
