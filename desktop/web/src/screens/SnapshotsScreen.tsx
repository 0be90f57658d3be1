import { errorMessage } from '../api';
import { MessageAlert, ScreenSpinner } from '../components';
import { useConfirmedAction } from '../hooks/useConfirmedAction';
import { useBackend } from '../state/BackendProvider';
import { useToast } from '../state/ToastProvider';
import { CompareDialog } from './browse/CompareDialog';
import { RestoreDialog } from './restore/RestoreDialog';
import { snapshotCountText } from './restore/rules';
import { useStartRestore } from './restore/useStartRestore';
import { ScreenPage } from './shared/ScreenPage';
import { SnapshotList } from './snapshots/SnapshotList';
import { BrowseDialog, DeleteDialog, DetailsDialog } from './snapshots/SnapshotDialogs';
import { useSnapshotDialogs } from './snapshots/useSnapshotDialogs';
import { useSnapshotsList } from './snapshots/useSnapshotsList';

export function SnapshotsScreen() {
  const { deleteSnapshot } = useBackend();
  const toast = useToast();
  const { snapshots, loading, error, setError, load } = useSnapshotsList();
  const dialogs = useSnapshotDialogs();
  const restore = useStartRestore({
    onStarted: (_reply, plan) => {
      toast.info('Restore started');
      toast.info(`Restoring to ${plan.landed}`);
      dialogs.closeAfterRestore();
    },
    onFailed: toast.error,
  });
  const deletion = useConfirmedAction({
    run: deleteSnapshot,
    onDone: async () => {
      toast.success('Snapshot deleted');
      await load();
    },
    onFailed: (failure) => toast.error(errorMessage(failure, 'Failed to delete snapshot')),
  });

  if (loading) {
    return (
      <ScreenSpinner
        label="Loading snapshots"
        hint="Loading snapshots via Tor — this may take a minute…"
      />
    );
  }

  return (
    <ScreenPage title="Snapshots" subtitle={snapshotCountText(snapshots.length)} onRefresh={load}>
      <MessageAlert type="error" message={error} onClose={setError} />
      <SnapshotList snapshots={snapshots} dialogs={dialogs} onDelete={deletion.ask} />
      <DetailsDialog
        snapshot={dialogs.details}
        onClose={dialogs.closeDetails}
        onRestore={dialogs.reopenRestore}
      />
      <BrowseDialog
        snapshot={dialogs.browsed}
        selected={dialogs.browseSelection}
        onSelectedChange={dialogs.setBrowseSelection}
        onRestore={dialogs.openRestore}
        onClose={dialogs.closeBrowser}
      />
      <CompareDialog
        from={dialogs.compared?.from ?? null}
        to={dialogs.compared?.to ?? null}
        onClose={() => dialogs.compare(null)}
      />
      <RestoreDialog
        snapshot={dialogs.held}
        initialSelection={dialogs.restoreSelection}
        isOpen={dialogs.restoreOpen}
        starting={restore.starting}
        onStart={(choice) => restore.start(dialogs.held, choice)}
        onClose={dialogs.closeRestore}
      />
      <DeleteDialog
        snapshotId={deletion.target}
        deleting={deletion.busy}
        onConfirm={deletion.confirm}
        onClose={deletion.dismiss}
      />
    </ScreenPage>
  );
}
