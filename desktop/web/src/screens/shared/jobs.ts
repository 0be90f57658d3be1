import type { JobResponse } from '../../api/types';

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
