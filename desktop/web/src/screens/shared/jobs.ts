import type { Instant, JobResponse } from '../../api/types';
import { parseInstant } from '../../format';

/** A job is active while the daemon still runs it or has it queued. */
export function isActiveJob(job: Pick<JobResponse, 'status'> | null | undefined): boolean {
  return job?.status === 'running' || job?.status === 'pending';
}

/** Running and pending jobs, in the daemon's order. */
export function activeJobs(jobs: JobResponse[]): JobResponse[] {
  return jobs.filter(isActiveJob);
}

/** The first `limit` finished jobs (completed or failed; cancelled ones are left out). */
export function recentJobs(jobs: JobResponse[], limit = 5): JobResponse[] {
  return jobs
    .filter((job) => job.status === 'completed' || job.status === 'failed')
    .slice(0, limit);
}

/** The running or pending job of a type that a screen picks up again on entering. */
export function activeJobOfType(jobs: JobResponse[], type: string): JobResponse | null {
  return jobs.find((job) => job.type === type && isActiveJob(job)) ?? null;
}

/** A start reply read as the new job; the daemon names the identifier `id`, older ones `job_id`. */
export function startedJob(reply: JobResponse): JobResponse {
  return { ...reply, id: reply.id ?? reply.job_id ?? '' };
}

/** The daemon sends an unset time as the zero instant; only a real time counts as present. */
export function hasTime(instant: Instant | null | undefined): instant is Instant {
  return parseInstant(instant) !== null;
}

/** When a finished job ended, or when it was created if the daemon recorded no end. */
export function finishedAt(job: JobResponse): Instant | undefined {
  return hasTime(job.completed_at) ? job.completed_at : job.created_at;
}
