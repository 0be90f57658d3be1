import { useState } from 'react';
import type { JobResponse } from '../../api/types';
import { useBackend } from '../../state/BackendProvider';
import { notifyJobOutcome } from '../../state/jobAlerts';
import { usePolling } from '../../state/usePolling';
import { isActiveJob } from './jobs';

export const FOLLOW_INTERVAL_MS = 1_000;

export interface FollowHandlers {
  onCompleted: (job: JobResponse) => void;
  onFailed: (job: JobResponse) => void;
  /** The daemon took a cancel asked through `cancel`; the job is already dropped. */
  onCancelled: () => void;
  /** The daemon refused a cancel asked through `cancel`; the job stays followed. */
  onCancelFailed: (failure: unknown) => void;
}

/**
 * Holds the job a screen follows and polls it every second while held. A job
 * that ends is notified on the desktop and dropped after its handler ran; one that ends otherwise (a
 * cancellation made elsewhere) is dropped silently. A failed poll changes
 * nothing and the next tick tries again. Replies that arrive after the job was
 * dropped or replaced are ignored. `cancel` asks the daemon to cancel the held job.
 */
export function useFollowedJob({
  onCompleted,
  onFailed,
  onCancelled,
  onCancelFailed,
}: FollowHandlers) {
  const { getJob, cancelJob } = useBackend();
  const [job, setJob] = useState<JobResponse | null>(null);

  usePolling(
    async (signal) => {
      if (!job) return;
      let next: JobResponse;
      try {
        next = await getJob(job.id);
      } catch (failure) {
        console.error('Failed to poll job:', failure);
        return;
      }
      if (signal.aborted) return;
      if (next.status === 'completed') {
        setJob(null);
        notifyJobOutcome({ ...next, id: next.id ?? job.id });
        onCompleted(next);
      } else if (next.status === 'failed') {
        setJob(null);
        notifyJobOutcome({ ...next, id: next.id ?? job.id });
        onFailed(next);
      } else if (isActiveJob(next)) {
        setJob({ ...next, id: next.id ?? job.id });
      } else {
        setJob(null);
      }
    },
    FOLLOW_INTERVAL_MS,
    job !== null,
    { immediate: false, restartKey: job?.id },
  );

  const cancel = async () => {
    if (!job) return;
    try {
      await cancelJob(job.id);
      setJob(null);
      onCancelled();
    } catch (failure) {
      onCancelFailed(failure);
    }
  };

  return [job, setJob, cancel] as const;
}
