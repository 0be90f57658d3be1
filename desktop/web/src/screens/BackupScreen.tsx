import { useEffect, useState } from 'react';
import { CircleCheck, CircleExclamationPoint, Folder, Play, Square, Upload } from 'lucide-react';
import { errorMessage } from '../api';
import type { JobResponse, PathInfo, SchedulesResponse } from '../api/types';
import { Alert, ButtonSpinner, Card, SkeletonCard, SkeletonRow } from '../components';
import { cx } from '../components/cx';
import { useBackend } from '../state/BackendProvider';
import { useToast } from '../state/ToastProvider';
import { canStartBackup, existingPaths, outOfCredits, pathCountText } from './backup/rules';
import { askNotificationPermission } from '../host';
import { ActiveJobCard } from './shared/ActiveJobCard';
import { BackupStatusCard, BackupWarning } from './shared/BackupStatusCard';
import { activeJobOfType, startedJob } from './shared/jobs';
import { ScreenTitle } from './shared/ScreenTitle';
import { useFollowedJob } from './shared/useFollowedJob';

export function BackupScreen() {
  const { account, getPaths, listJobs, listSchedules, startBackup, cancelJob } = useBackend();
  const toast = useToast();
  const [paths, setPaths] = useState<PathInfo[]>([]);
  // The jobs and schedules behind the last-result card; it keeps showing the
  // last result until the next run ends.
  const [jobs, setJobs] = useState<JobResponse[]>([]);
  const [schedules, setSchedules] = useState<SchedulesResponse | null>(null);
  const recordFinished = (job: JobResponse) =>
    setJobs((current) => [job, ...current.filter((other) => other.id !== job.id)]);
  const [loading, setLoading] = useState(true);
  const [starting, setStarting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [activeJob, setActiveJob] = useFollowedJob({
    onCompleted: (job) => {
      recordFinished(job);
      toast.success('Backup completed successfully!');
    },
    onFailed: (job) => {
      recordFinished(job);
      toast.error(job.error || 'Backup failed');
    },
  });

  useEffect(() => {
    let current = true;
    // Schedules only add the next run; a daemon that cannot list them still backs up.
    const schedulesOrNone = listSchedules().catch(() => null);
    Promise.all([getPaths(), listJobs(), schedulesOrNone])
      .then(([pathReply, jobList, scheduleReply]) => {
        if (!current) return;
        setPaths(pathReply.paths ?? []);
        setJobs(jobList);
        setSchedules(scheduleReply);
        setActiveJob(activeJobOfType(jobList, 'backup'));
      })
      .catch((failure) => current && setError(errorMessage(failure, 'Failed to load data')))
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [getPaths, listJobs, listSchedules, setActiveJob]);

  const start = async () => {
    askNotificationPermission();
    setStarting(true);
    setError(null);
    try {
      setActiveJob(startedJob(await startBackup(existingPaths(paths))));
      toast.info('Backup started');
    } catch (failure) {
      setError(errorMessage(failure, 'Failed to start backup'));
    } finally {
      setStarting(false);
    }
  };

  const cancel = async () => {
    if (!activeJob) return;
    try {
      await cancelJob(activeJob.id);
      setActiveJob(null);
      toast.warning('Backup cancelled');
    } catch (failure) {
      setError(errorMessage(failure, 'Failed to cancel backup'));
    }
  };

  const title = <ScreenTitle title="Backup" subtitle="Create encrypted backups of your files" />;
  if (loading) {
    return (
      <div className="space-y-6">
        {title}
        <SkeletonCard className="h-48" />
        <Card title="Backup Paths">
          <SkeletonRow />
          <SkeletonRow />
          <SkeletonRow />
        </Card>
      </div>
    );
  }

  const ready = canStartBackup({ paths, account, activeJob, starting });
  const noValidPaths = existingPaths(paths).length === 0;

  return (
    <div className="space-y-6">
      {title}

      {error && (
        <Alert type="error" onClose={() => setError(null)}>
          {error}
        </Alert>
      )}

      {!activeJob && <BackupWarning jobs={jobs} schedules={schedules} />}

      {activeJob && (
        <ActiveJobCard
          title="Backup in Progress"
          activity="Backing up files..."
          icon={<Upload className="h-5 w-5" aria-hidden="true" />}
          iconClassName="bg-primary-100 text-primary-600 dark:bg-primary-700/30 dark:text-primary-300"
          job={activeJob}
          onCancel={cancel}
          cancelIcon={<Square className="h-4 w-4" aria-hidden="true" />}
          progressLabel="Backup progress"
        />
      )}

      <BackupStatusCard jobs={jobs} schedules={schedules} />

      <Card title="Backup Paths" subtitle={pathCountText(paths.length)}>
        {paths.length === 0 ? (
          <div className="py-6 text-center text-slate-500 dark:text-slate-400">
            <Folder className="mx-auto mb-2 h-8 w-8 text-slate-400" aria-hidden="true" />
            <p>No backup paths configured</p>
            <p className="text-sm">Add paths in Settings to start backing up</p>
          </div>
        ) : (
          <ul className="divide-y divide-slate-200 dark:divide-slate-700" aria-label="Backup paths">
            {paths.map((entry) => (
              <li key={entry.path} className="flex items-center gap-3 py-3 first:pt-0 last:pb-0">
                <Folder
                  className={cx(
                    'h-5 w-5 shrink-0',
                    entry.exists ? 'text-primary-600' : 'text-slate-400',
                  )}
                  aria-hidden="true"
                />
                <div className="min-w-0 flex-1">
                  <p className="truncate font-mono text-sm" title={entry.path}>
                    {entry.path}
                  </p>
                  {entry.access_error && (
                    <p className="text-xs text-red-600 dark:text-red-400">{entry.access_error}</p>
                  )}
                </div>
                {entry.exists && entry.access_error ? (
                  <span className="flex items-center gap-1 text-sm text-red-700 dark:text-red-400">
                    <CircleExclamationPoint className="h-4 w-4" aria-hidden="true" />
                    Not readable
                  </span>
                ) : entry.exists ? (
                  <span className="flex items-center gap-1 text-sm text-green-700 dark:text-green-400">
                    <CircleCheck className="h-4 w-4" aria-hidden="true" />
                    Ready
                  </span>
                ) : (
                  <span className="flex items-center gap-1 text-sm text-red-600 dark:text-red-400">
                    <CircleExclamationPoint className="h-4 w-4" aria-hidden="true" />
                    Not found
                  </span>
                )}
              </li>
            ))}
          </ul>
        )}
      </Card>

      <Card>
        <div className="flex flex-wrap items-center justify-between gap-4">
          <div>
            <p className="font-semibold">Start Backup</p>
            <p className="text-sm text-slate-500 dark:text-slate-400">
              Back up all configured paths to the server
            </p>
          </div>
          <button type="button" className="btn-primary" onClick={start} disabled={!ready}>
            {starting ? (
              <>
                <ButtonSpinner />
                Starting...
              </>
            ) : (
              <>
                <Play className="h-4 w-4" aria-hidden="true" />
                Start Backup
              </>
            )}
          </button>
        </div>
        {noValidPaths && (
          <p className="mt-3 text-sm text-yellow-700 dark:text-yellow-400">
            ⚠️ No valid backup paths. Add paths in Settings.
          </p>
        )}
        {outOfCredits(account) && (
          <p className="mt-3 text-sm text-yellow-700 dark:text-yellow-400">
            ⚠️ No credits remaining. Add credits in Account.
          </p>
        )}
      </Card>
    </div>
  );
}
