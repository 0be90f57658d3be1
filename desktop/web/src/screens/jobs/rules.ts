import type { JobResponse } from '../../api/types';
import { formatElapsed, formatRelativeTime } from '../../format';
import { hasTime, isActiveJob } from '../shared/jobs';

export const JOB_FILTERS = [
  ['all', 'All'],
  ['running', 'Running'],
  ['pending', 'Pending'],
  ['completed', 'Completed'],
  ['failed', 'Failed'],
  ['cancelled', 'Cancelled'],
] as const;

export type JobFilter = (typeof JOB_FILTERS)[number][0];

/** The status to ask the daemon for; none lists every job. */
export function statusQuery(filter: JobFilter): string | undefined {
  return filter === 'all' ? undefined : filter;
}

export function emptyListText(filter: JobFilter): string {
  return filter === 'all'
    ? 'No jobs in this session. Jobs from previous runs are not persisted.'
    : `No ${filter} jobs found.`;
}

/** The line under a job's title on its card. */
export function jobTimingText(job: JobResponse, now = Date.now()): string {
  if (isActiveJob(job)) {
    const start = hasTime(job.started_at) ? job.started_at : job.created_at;
    return `Started ${formatRelativeTime(start, now)}`;
  }
  if (hasTime(job.completed_at)) {
    return `Finished ${formatRelativeTime(job.completed_at, now)} · Duration: ${formatElapsed(
      job.started_at,
      job.completed_at,
      now,
    )}`;
  }
  return `Created ${formatRelativeTime(job.created_at, now)}`;
}

/** The list with one job replaced by a newer reading of it. */
export function replaceJob(jobs: JobResponse[], updated: JobResponse): JobResponse[] {
  return jobs.map((job) => (job.id === updated.id ? updated : job));
}

export function hasMetadata(job: JobResponse): boolean {
  return !!job.metadata && typeof job.metadata === 'object' && Object.keys(job.metadata).length > 0;
}
