import { useState } from 'react';
import { errorMessage } from '../../api';
import type { JobResponse, PathInfo } from '../../api/types';
import { askNotificationPermission } from '../../host';
import { useBackend } from '../../state/BackendProvider';
import { useToast } from '../../state/ToastProvider';
import { startedJob } from '../shared/jobs';
import { existingPaths } from './rules';

/**
 * Starts a backup of the paths that exist. `onStarted` gets the new job; a
 * failure reaches `onError` as text (null clears it as the start begins).
 * `starting` is true while the daemon is asked.
 */
export function useStartBackup({
  paths,
  onStarted,
  onError,
}: {
  paths: PathInfo[];
  onStarted: (job: JobResponse) => void;
  onError: (text: string | null) => void;
}) {
  const { startBackup } = useBackend();
  const toast = useToast();
  const [starting, setStarting] = useState(false);

  const start = async () => {
    askNotificationPermission();
    setStarting(true);
    onError(null);
    try {
      onStarted(startedJob(await startBackup(existingPaths(paths))));
      toast.info('Backup started');
    } catch (failure) {
      onError(errorMessage(failure, 'Failed to start backup'));
    } finally {
      setStarting(false);
    }
  };

  return { starting, start };
}
