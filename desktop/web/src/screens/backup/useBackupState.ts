import { useCallback, useState } from 'react';
import { errorMessage } from '../../api';
import type { JobResponse, PathInfo, SchedulesResponse } from '../../api/types';
import { useBackend } from '../../state/BackendProvider';
import { useToast } from '../../state/ToastProvider';
import { activeJobOfType } from '../shared/jobs';
import { useFollowedJob } from '../shared/useFollowedJob';
import { useScreenData } from '../shared/useScreenData';

/**
 * What the backup screen shows: the configured paths, the jobs and schedules
 * behind the last-result card, and the running backup, picked up on opening
 * and followed until it ends. Failures reach `onError` as text.
 */
export function useBackupState(onError: (text: string) => void) {
  const { getPaths, listJobs, listSchedules } = useBackend();
  const toast = useToast();
  const [paths, setPaths] = useState<PathInfo[]>([]);
  // The last-result card keeps showing the last result until the next run ends.
  const [jobs, setJobs] = useState<JobResponse[]>([]);
  const [schedules, setSchedules] = useState<SchedulesResponse | null>(null);
  const recordFinished = (job: JobResponse) =>
    setJobs((current) => [job, ...current.filter((other) => other.id !== job.id)]);
  const [activeJob, setActiveJob, cancel] = useFollowedJob({
    onCompleted: (job) => {
      recordFinished(job);
      toast.success('Backup completed successfully!');
    },
    onFailed: (job) => {
      recordFinished(job);
      toast.error(job.error || 'Backup failed');
    },
    onCancelled: () => toast.warning('Backup cancelled'),
    onCancelFailed: (failure) => onError(errorMessage(failure, 'Failed to cancel backup')),
  });

  const load = useCallback(
    // Schedules only add the next run; a daemon that cannot list them still backs up.
    () => Promise.all([getPaths(), listJobs(), listSchedules().catch(() => null)]),
    [getPaths, listJobs, listSchedules],
  );
  const loading = useScreenData(
    load,
    ([pathReply, jobList, scheduleReply]) => {
      setPaths(pathReply.paths ?? []);
      setJobs(jobList);
      setSchedules(scheduleReply);
      setActiveJob(activeJobOfType(jobList, 'backup'));
    },
    onError,
    'Failed to load data',
  );

  return { loading, paths, jobs, schedules, activeJob, setActiveJob, cancel };
}
