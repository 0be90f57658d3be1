import { useState } from 'react';
import type { JobResponse } from '../../api/types';
import { useBackend } from '../../state/BackendProvider';
import { usePolling } from '../../state/usePolling';
import { isActiveJob } from '../shared/jobs';

/** How often the job open in the details dialog is re-read while it is active. */
export const JOB_DETAILS_POLL_MS = 1_000;

/**
 * The job open in the details dialog. While it is active it is re-read every
 * second, and each reading also goes to `onUpdate` (the list's copy).
 */
export function useJobDetails(onUpdate: (job: JobResponse) => void) {
  const { getJob } = useBackend();
  const [selected, setSelected] = useState<JobResponse | null>(null);
  const [open, setOpen] = useState(false);

  usePolling(
    async (signal) => {
      if (!selected) return;
      try {
        const job = await getJob(selected.id);
        if (signal.aborted) return;
        setSelected(job);
        onUpdate(job);
      } catch (failure) {
        console.error('Failed to poll job:', failure);
      }
    },
    JOB_DETAILS_POLL_MS,
    open && isActiveJob(selected),
    { immediate: false, restartKey: selected?.id },
  );

  const show = (job: JobResponse) => {
    setSelected(job);
    setOpen(true);
  };

  const close = () => {
    setOpen(false);
    setSelected(null);
  };

  return { shown: open ? selected : null, selected, show, close };
}
