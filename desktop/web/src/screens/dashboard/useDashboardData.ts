import { useState } from 'react';
import type { CredentialsResponse, JobResponse, SchedulesResponse } from '../../api/types';
import { parseInstant } from '../../format';
import { useBackend } from '../../state/BackendProvider';
import { failuresSeenAt, markFailuresSeen } from '../../state/jobAlerts';
import { usePolling } from '../../state/usePolling';
import { finishedAt } from '../shared/jobs';

export const DASHBOARD_POLL_MS = 5_000;

/** How many failures the dashboard lists that came after the user last marked them seen. */
const UNSEEN_FAILURES_SHOWN = 5;

/**
 * What the dashboard polls beside the daemon's status: the jobs, the data
 * credentials and the schedules. A failed job list keeps the last one (and
 * skips the credentials of that round); schedules stand on their own.
 */
export function useDashboardData() {
  const { listJobs, getCredentials, listSchedules } = useBackend();
  const [jobs, setJobs] = useState<JobResponse[]>([]);
  const [credentials, setCredentials] = useState<CredentialsResponse | null>(null);
  const [schedules, setSchedules] = useState<SchedulesResponse | null>(null);
  const [jobsLoading, setJobsLoading] = useState(true);

  usePolling(async (signal) => {
    const [jobList, credentialReply, scheduleReply] = await Promise.allSettled([
      listJobs(),
      getCredentials(),
      listSchedules(),
    ]);
    if (signal.aborted) return;
    if (scheduleReply.status === 'fulfilled') setSchedules(scheduleReply.value ?? {});
    if (jobList.status === 'fulfilled') {
      setJobs(jobList.value);
      if (credentialReply.status === 'fulfilled') setCredentials(credentialReply.value);
    } else {
      console.error('Failed to fetch dashboard data:', jobList.reason);
    }
    setJobsLoading(false);
  }, DASHBOARD_POLL_MS);

  return { jobs, credentials, schedules, jobsLoading };
}

/** The failed jobs that ended after the user last marked failures seen, and the marking. */
export function useUnseenFailures(jobs: JobResponse[]) {
  const [seenAt, setSeenAt] = useState(failuresSeenAt);
  const unseen = jobs
    .filter((job) => job.status === 'failed')
    .filter((job) => (parseInstant(finishedAt(job))?.getTime() ?? 0) > (seenAt ?? 0))
    .slice(0, UNSEEN_FAILURES_SHOWN);
  const markSeen = () => {
    const now = Date.now();
    markFailuresSeen(now);
    setSeenAt(now);
  };
  return { unseen, markSeen };
}
