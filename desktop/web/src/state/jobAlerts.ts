// Telling the user about finished jobs outside the screen they are on: a
// desktop notification for every failed job that appears (a scheduled run that
// failed, or one started elsewhere) and for each job a screen follows to its
// end, each job at most once.
import { useRef } from 'react';
import type { JobResponse } from '../api/types';
import { capitalize } from '../format';
import { notifyDesktop } from '../host';
import { useBackend } from './BackendProvider';
import { usePolling } from './usePolling';

/** How often the main layout looks for newly failed jobs. */
export const FAILED_JOB_WATCH_MS = 15_000;

const notified = new Set<string>();

function notifyOnce(job: JobResponse, title: string, body: string) {
  if (notified.has(job.id)) return;
  notified.add(job.id);
  void notifyDesktop(title, body);
}

/** A followed job ended: notify its outcome. */
export function notifyJobOutcome(job: JobResponse) {
  const type = capitalize(job.type) || 'Job';
  if (job.status === 'completed')
    notifyOnce(job, `${type} completed`, 'Quillmoor finished it successfully.');
  else if (job.status === 'failed')
    notifyOnce(job, `${type} failed`, job.error || 'No reason was recorded.');
}

function scheduledBy(job: JobResponse): string | null {
  const schedule = job.metadata?.schedule;
  return typeof schedule === 'string' && schedule ? schedule : null;
}

/** The title of a notification about a failed job; names the schedule when one started it. */
export function failedJobTitle(job: JobResponse): string {
  const type = capitalize(job.type) || 'Job';
  const schedule = scheduledBy(job);
  return schedule ? `Scheduled ${job.type ?? 'job'} "${schedule}" failed` : `${type} failed`;
}

/**
 * Watches the job list while the main layout is shown. Failed jobs already
 * there at the first read are the dashboard's to show; each one that appears
 * later is notified once.
 */
export function useFailedJobWatch() {
  const { listJobs } = useBackend();
  const known = useRef<Set<string> | null>(null);
  usePolling(async (signal) => {
    const jobs = await listJobs('failed');
    if (signal.aborted) return;
    if (known.current === null) {
      known.current = new Set(jobs.map((job) => job.id));
      return;
    }
    for (const job of jobs) {
      if (known.current.has(job.id)) continue;
      known.current.add(job.id);
      notifyOnce(job, failedJobTitle(job), job.error || 'No reason was recorded.');
    }
  }, FAILED_JOB_WATCH_MS);
}

const SEEN_KEY = 'quillmoor.failures-seen-at';

/** When the user last marked the failures as seen (ms), or null when never. */
export function failuresSeenAt(): number | null {
  try {
    const value = Number(window.localStorage.getItem(SEEN_KEY));
    return Number.isFinite(value) && value > 0 ? value : null;
  } catch {
    return null;
  }
}

export function markFailuresSeen(now: number = Date.now()) {
  try {
    window.localStorage.setItem(SEEN_KEY, String(now));
  } catch {
    // Storage refused (private mode): the failures simply stay listed.
  }
}
