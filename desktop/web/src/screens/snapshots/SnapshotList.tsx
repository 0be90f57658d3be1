import { Clock } from 'lucide-react';
import type { SnapshotResponse } from '../../api/types';
import { EmptyCard } from '../../components';
import { previousSnapshot } from '../browse/CompareDialog';
import { SnapshotCard } from './SnapshotCard';
import type { SnapshotDialogs } from './useSnapshotDialogs';

/** The snapshots as cards whose buttons open the screen's dialogs, or a word that there are none. */
export function SnapshotList({
  snapshots,
  dialogs,
  onDelete,
}: {
  snapshots: SnapshotResponse[];
  dialogs: SnapshotDialogs;
  onDelete: (id: string) => void;
}) {
  if (snapshots.length === 0) {
    return (
      <EmptyCard icon={Clock} title="No Snapshots Yet">
        Create your first backup to see snapshots here. Each backup creates a new snapshot of your
        files.
      </EmptyCard>
    );
  }
  return (
    <ul className="space-y-4" aria-label="Snapshots">
      {snapshots.map((snapshot) => (
        <li key={snapshot.id}>
          <SnapshotCard
            snapshot={snapshot}
            onDetails={() => dialogs.showDetails(snapshot)}
            onRestore={() => dialogs.openRestore(snapshot)}
            onDelete={() => onDelete(snapshot.id)}
            onBrowse={() => dialogs.openBrowser(snapshot)}
            previous={previousSnapshot(snapshots, snapshot)}
            onCompare={(previous) => dialogs.compare({ from: previous, to: snapshot })}
          />
        </li>
      ))}
    </ul>
  );
}
