import { useCallback, useState } from 'react';
import { Clock, Download, Folder } from 'lucide-react';
import { errorMessage } from '../api';
import type { SnapshotResponse } from '../api/types';
import { Alert, Card, EmptyState, MessageAlert, ScreenSpinner } from '../components';
import { formatRelativeTime, shortId } from '../format';
import { useBackend } from '../state/BackendProvider';
import { RestoreDialog } from './restore/RestoreDialog';
import type { RestoreChoice } from './restore/RestoreDialog';
import { useStartRestore } from './restore/useStartRestore';
import { ActiveJobCard } from './shared/ActiveJobCard';
import { activeJobOfType, startedJob } from './shared/jobs';
import { ScreenTitle } from './shared/ScreenTitle';
import { useFollowedJob } from './shared/useFollowedJob';
import { useScreenData } from './shared/useScreenData';

export function RestoreScreen() {
  const { listSnapshots, listJobs } = useBackend();
  const [snapshots, setSnapshots] = useState<SnapshotResponse[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [chosen, setChosen] = useState<SnapshotResponse | null>(null);
  // Where the followed restore puts its files, named once it completes.
  const [landed, setLanded] = useState<string | null>(null);
  const [activeJob, setActiveJob, cancel] = useFollowedJob({
    onCompleted: (job) => {
      const target = job.metadata?.target;
      setLanded(
        (known) =>
          known ??
          (typeof target === 'string' ? `${target} (each file under its original path)` : null),
      );
      setSuccess('Restore completed successfully!');
    },
    onFailed: (job) => setError(job.error || 'Restore failed'),
    onCancelled: () => setError('Restore cancelled'),
    onCancelFailed: (failure) => setError(errorMessage(failure, 'Failed to cancel restore')),
  });

  const load = useCallback(
    () => Promise.all([listSnapshots(), listJobs()]),
    [listSnapshots, listJobs],
  );
  const loading = useScreenData(
    load,
    ([snapshotList, jobs]) => {
      setSnapshots(snapshotList);
      setActiveJob(activeJobOfType(jobs, 'restore'));
    },
    setError,
    'Failed to load data',
  );

  const choose = (snapshot: SnapshotResponse) => {
    setChosen(snapshot);
    setDialogOpen(true);
  };

  const closeDialog = () => {
    setDialogOpen(false);
    setChosen(null);
  };

  const restore = useStartRestore({
    onStarted: (reply, plan) => {
      setLanded(plan.landed);
      setSuccess(null);
      setActiveJob(startedJob(reply));
      closeDialog();
    },
    onFailed: setError,
  });
  const start = (choice: RestoreChoice) => {
    setError(null);
    void restore.start(chosen, choice);
  };

  if (loading) return <ScreenSpinner />;

  return (
    <div className="space-y-6">
      <ScreenTitle title="Restore" subtitle="Restore files from your backups" />

      <MessageAlert type="error" message={error} onClose={setError} />
      {success && (
        <Alert type="success" onClose={() => setSuccess(null)}>
          <p>{success}</p>
          {landed && <p className="mt-1 text-sm break-all">Restored to: {landed}</p>}
        </Alert>
      )}

      {activeJob && (
        <ActiveJobCard
          title="Restore in Progress"
          activity="Restoring files..."
          icon={<Download className="h-5 w-5" aria-hidden="true" />}
          iconClassName="bg-green-100 text-green-600 dark:bg-green-900/40 dark:text-green-400"
          job={activeJob}
          onCancel={cancel}
          progressColor="success"
          progressLabel="Restore progress"
        />
      )}

      <Card
        title="Select Snapshot"
        subtitle="Choose a backup to restore from"
        className="overflow-hidden"
      >
        {snapshots.length === 0 ? (
          <EmptyState icon={Clock} text="No snapshots available">
            <p className="text-sm">Create a backup first to restore from</p>
          </EmptyState>
        ) : (
          <ul
            className="-mx-6 -my-6 divide-y divide-slate-200 dark:divide-slate-700"
            aria-label="Snapshots"
          >
            {snapshots.map((snapshot) => (
              <li
                key={snapshot.id}
                className="flex items-center gap-4 px-6 py-4 hover:bg-slate-50 dark:hover:bg-slate-700/40"
              >
                <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-lg bg-slate-100 text-slate-500 dark:bg-slate-700 dark:text-slate-300">
                  <Folder className="h-5 w-5" aria-hidden="true" />
                </span>
                <div className="min-w-0 flex-1">
                  <p>
                    <span className="font-mono font-medium">{shortId(snapshot.id)}</span>{' '}
                    <span className="text-sm text-slate-500 dark:text-slate-400">
                      {formatRelativeTime(snapshot.time)}
                    </span>
                  </p>
                  <p className="truncate text-sm text-slate-500 dark:text-slate-400">
                    {(snapshot.paths ?? []).join(', ')}
                  </p>
                </div>
                <button
                  type="button"
                  className="btn-secondary btn-sm"
                  onClick={() => choose(snapshot)}
                  disabled={activeJob !== null}
                  aria-label={`Restore snapshot ${shortId(snapshot.id)}`}
                >
                  <Download className="h-4 w-4" aria-hidden="true" />
                  Restore
                </button>
              </li>
            ))}
          </ul>
        )}
      </Card>

      <RestoreDialog
        snapshot={chosen}
        isOpen={dialogOpen}
        starting={restore.starting}
        onStart={start}
        onClose={closeDialog}
        detailed
      />
    </div>
  );
}
