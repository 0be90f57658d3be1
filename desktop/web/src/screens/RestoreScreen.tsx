import { useCallback, useState } from 'react';
import type { SnapshotResponse } from '../api/types';
import { Alert, MessageAlert, ScreenSpinner } from '../components';
import { useBackend } from '../state/BackendProvider';
import { RestoreDialog } from './restore/RestoreDialog';
import type { RestoreChoice } from './restore/RestoreDialog';
import { SnapshotPickCard } from './restore/SnapshotPickCard';
import { useFollowedRestore } from './restore/useFollowedRestore';
import { useStartRestore } from './restore/useStartRestore';
import { ActiveJobCard } from './shared/ActiveJobCard';
import { activeJobOfType } from './shared/jobs';
import { ScreenPage } from './shared/ScreenPage';
import { useScreenData } from './shared/useScreenData';

export function RestoreScreen() {
  const { listSnapshots, listJobs } = useBackend();
  const [snapshots, setSnapshots] = useState<SnapshotResponse[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [chosen, setChosen] = useState<SnapshotResponse | null>(null);
  const running = useFollowedRestore(setError);

  const load = useCallback(
    () => Promise.all([listSnapshots(), listJobs()]),
    [listSnapshots, listJobs],
  );
  const loading = useScreenData(
    load,
    ([snapshotList, jobs]) => {
      setSnapshots(snapshotList);
      running.setJob(activeJobOfType(jobs, 'restore'));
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
      running.follow(reply, plan);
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
    <ScreenPage title="Restore" subtitle="Restore files from your backups">
      <MessageAlert type="error" message={error} onClose={setError} />
      {running.success && (
        <Alert type="success" onClose={running.dismissSuccess}>
          <p>{running.success}</p>
          {running.landed && (
            <p className="mt-1 text-sm break-all">Restored to: {running.landed}</p>
          )}
        </Alert>
      )}
      <ActiveJobCard kind="restore" job={running.job} onCancel={running.cancel} />
      <SnapshotPickCard snapshots={snapshots} disabled={running.job !== null} onChoose={choose} />
      <RestoreDialog
        snapshot={chosen}
        isOpen={dialogOpen}
        starting={restore.starting}
        onStart={start}
        onClose={closeDialog}
        detailed
      />
    </ScreenPage>
  );
}
