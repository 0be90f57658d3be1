import type { JobResponse } from '../../api/types';
import { formatByteSize, formatElapsed, formatRelativeTime } from '../../format';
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
    ? 'No jobs yet. Backups, restores and maintenance runs will be listed here.'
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

/**
 * Who started the job, for jobs a schedule started (backups, prunes and checks
 * alike): "Scheduled · nightly", or "Run now · nightly" when started by hand from
 * the schedule; null otherwise.
 */
export function scheduleText(job: JobResponse): string | null {
  const schedule = job.metadata?.schedule;
  if (typeof schedule !== 'string' || schedule === '') return null;
  return `${job.metadata?.trigger === 'manual' ? 'Run now' : 'Scheduled'} · ${schedule}`;
}

export function hasMetadata(job: JobResponse): boolean {
  return !!job.metadata && typeof job.metadata === 'object' && Object.keys(job.metadata).length > 0;
}

// Metadata members that hold byte counts (restic's summary names among them).
const BYTE_MEMBERS = /(^|_)(bytes|size)($|_)|^data_added$/;

/** The job's metadata as label and text pairs: byte counts readable, nested values as JSON. */
export function metadataRows(job: JobResponse): Array<[string, string]> {
  return Object.entries(job.metadata ?? {}).map(([key, value]) => {
    if (typeof value === 'number' && BYTE_MEMBERS.test(key)) {
      return [key, `${formatByteSize(value)} (${value.toLocaleString()} bytes)`];
    }
    if (typeof value === 'string') return [key, value];
    return [key, JSON.stringify(value)];
  });
}
