import type { ReactNode } from 'react';
import { Link } from 'react-router-dom';
import { Clock } from 'lucide-react';
import type { JobResponse } from '../../api/types';
import { Card, EmptyState, ProgressBar, SkeletonRow, StatusBadge } from '../../components';
import { capitalize, formatDate, formatRelativeTime } from '../../format';
import { failedJobTitle } from '../../state/jobAlerts';
import { JobTypeIcon } from '../jobs/icons';
import { finishedAt } from '../shared/jobs';

/** The failures since the user last looked, with the button that marks them seen. */
export function UnseenFailuresCard({
  jobs,
  onMarkSeen,
}: {
  jobs: JobResponse[];
  onMarkSeen: () => void;
}) {
  if (jobs.length === 0) return null;
  return (
    <Card
      title="Failed since you last looked"
      action={
        <button type="button" className="btn-secondary btn-sm" onClick={onMarkSeen}>
          Mark as seen
        </button>
      }
    >
      <ul className="space-y-3" aria-label="Unseen failures">
        {jobs.map((job) => (
          <li key={job.id} className="flex items-start gap-3">
            <JobTypeIcon
              type={job.type}
              className="mt-0.5 h-4 w-4 shrink-0 text-red-600 dark:text-red-400"
            />
            <div className="min-w-0 flex-1">
              <p className="font-medium">{failedJobTitle(job)}</p>
              <p className="text-sm break-words text-slate-600 dark:text-slate-300">
                {formatDate(finishedAt(job))} · {job.error || 'No reason was recorded'}
              </p>
            </div>
          </li>
        ))}
      </ul>
    </Card>
  );
}

/** The jobs running now, each with its progress. */
export function ActiveOperationsCard({ jobs }: { jobs: JobResponse[] }) {
  if (jobs.length === 0) return null;
  return (
    <Card title="Active Operations">
      <ul className="space-y-4">
        {jobs.map((job) => (
          <JobLine
            key={job.id}
            job={job}
            className="flex items-center gap-4"
            iconClassName="h-5 w-5 shrink-0 text-primary-600"
            when={`Started ${formatRelativeTime(job.started_at)}`}
          >
            <ProgressBar value={job.progress ?? 0} size="sm" className="w-48" />
          </JobLine>
        ))}
      </ul>
    </Card>
  );
}

/** The last finished jobs and a link to all of them. */
export function RecentActivityCard({ jobs, loading }: { jobs: JobResponse[]; loading: boolean }) {
  return (
    <Card
      title="Recent Activity"
      action={
        <Link
          to="/jobs"
          className="text-sm font-medium text-primary-600 hover:text-primary-700 dark:text-primary-300 dark:hover:text-primary-200"
        >
          View all jobs
        </Link>
      }
    >
      {loading ? (
        <div>
          <SkeletonRow />
          <SkeletonRow />
          <SkeletonRow />
        </div>
      ) : jobs.length === 0 ? (
        <EmptyState icon={Clock} text="No recent activity">
          <p className="text-sm">Start a backup to see your history here</p>
        </EmptyState>
      ) : (
        <ul className="divide-y divide-slate-200 dark:divide-slate-700" aria-label="Recent jobs">
          {jobs.map((job) => (
            <JobLine
              key={job.id}
              job={job}
              className="flex items-center gap-3 py-3 first:pt-0 last:pb-0"
              iconClassName="h-4 w-4 shrink-0 text-slate-400"
              when={formatRelativeTime(finishedAt(job))}
            >
              <StatusBadge status={job.status ?? ''} />
            </JobLine>
          ))}
        </ul>
      )}
    </Card>
  );
}

/** A job in a dashboard list: its kind, when, and what the list adds at the right. */
function JobLine({
  job,
  className,
  iconClassName,
  when,
  children,
}: {
  job: JobResponse;
  className: string;
  iconClassName: string;
  when: string;
  children: ReactNode;
}) {
  return (
    <li className={className}>
      <JobTypeIcon type={job.type} className={iconClassName} />
      <div className="min-w-0 flex-1">
        <p className="font-medium">{capitalize(job.type)}</p>
        <p className="text-sm text-slate-500 dark:text-slate-400">{when}</p>
      </div>
      {children}
    </li>
  );
}
