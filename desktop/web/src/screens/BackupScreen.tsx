import { useCallback, useState } from 'react';
import { Folder, Play, Square, Upload } from 'lucide-react';
import { errorMessage } from '../api';
import type { JobResponse, PathInfo, SchedulesResponse } from '../api/types';
import {
  BusyButton,
  Card,
  EmptyState,
  MessageAlert,
  SkeletonCard,
  SkeletonRow,
} from '../components';
import { useBackend } from '../state/BackendProvider';
import { useToast } from '../state/ToastProvider';
import { PathRow } from './backup/PathRow';
import type { PathStateWords } from './backup/PathRow';
import { canStartBackup, existingPaths, outOfCredits, pathCountText } from './backup/rules';
import { askNotificationPermission } from '../host';
import { ActiveJobCard } from './shared/ActiveJobCard';
import { BackupStatusCard, BackupWarning } from './shared/BackupStatusCard';
import { activeJobOfType, startedJob } from './shared/jobs';
import { ScreenTitle } from './shared/ScreenTitle';
import { useFollowedJob } from './shared/useFollowedJob';
import { useScreenData } from './shared/useScreenData';

const BACKUP_WORDS: PathStateWords = { present: 'Ready', absent: 'Not found' };

export function BackupScreen() {
  const { account, getPaths, listJobs, listSchedules, startBackup } = useBackend();
  const toast = useToast();
  const [paths, setPaths] = useState<PathInfo[]>([]);
  // The jobs and schedules behind the last-result card; it keeps showing the
  // last result until the next run ends.
  const [jobs, setJobs] = useState<JobResponse[]>([]);
  const [schedules, setSchedules] = useState<SchedulesResponse | null>(null);
  const recordFinished = (job: JobResponse) =>
    setJobs((current) => [job, ...current.filter((other) => other.id !== job.id)]);
  const [starting, setStarting] = useState(false);
  const [error, setError] = useState<string | null>(null);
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
    onCancelFailed: (failure) => setError(errorMessage(failure, 'Failed to cancel backup')),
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
    setError,
    'Failed to load data',
  );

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

      <MessageAlert type="error" message={error} onClose={setError} />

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
          <EmptyState icon={Folder} text="No backup paths configured">
            <p className="text-sm">Add paths in Settings to start backing up</p>
          </EmptyState>
        ) : (
          <ul className="divide-y divide-slate-200 dark:divide-slate-700" aria-label="Backup paths">
            {paths.map((entry) => (
              <PathRow key={entry.path} entry={entry} words={BACKUP_WORDS} />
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
          <BusyButton
            className="btn-primary"
            busy={starting}
            busyText="Starting..."
            icon={<Play className="h-4 w-4" aria-hidden="true" />}
            onClick={start}
            disabled={!ready}
          >
            Start Backup
          </BusyButton>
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
