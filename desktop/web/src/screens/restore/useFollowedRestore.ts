import { useState } from 'react';
import { errorMessage } from '../../api';
import type { JobResponse } from '../../api/types';
import { startedJob } from '../shared/jobs';
import { useFollowedJob } from '../shared/useFollowedJob';
import type { RestorePlan } from './useStartRestore';

/**
 * The restore screen's running restore: followed until it ends, then the
 * success text and where the files landed (`success`, `landed`); failures and
 * cancellations go to `onError`.
 */
export function useFollowedRestore(onError: (text: string) => void) {
  const [success, setSuccess] = useState<string | null>(null);
  // Where the followed restore puts its files, named once it completes.
  const [landed, setLanded] = useState<string | null>(null);
  const [job, setJob, cancel] = useFollowedJob({
    onCompleted: (done) => {
      const target = done.metadata?.target;
      setLanded(
        (known) =>
          known ??
          (typeof target === 'string' ? `${target} (each file under its original path)` : null),
      );
      setSuccess('Restore completed successfully!');
    },
    onFailed: (failed) => onError(failed.error || 'Restore failed'),
    onCancelled: () => onError('Restore cancelled'),
    onCancelFailed: (failure) => onError(errorMessage(failure, 'Failed to cancel restore')),
  });

  /** Follows a restore the daemon just started. */
  const follow = (reply: JobResponse, plan: RestorePlan) => {
    setLanded(plan.landed);
    setSuccess(null);
    setJob(startedJob(reply));
  };

  return { job, setJob, cancel, follow, success, dismissSuccess: () => setSuccess(null), landed };
}
