import { useState } from 'react';
import { errorMessage } from '../../api';
import type { JobResponse, SnapshotResponse } from '../../api/types';
import { useBackend } from '../../state/BackendProvider';
import type { RestoreChoice } from './RestoreDialog';
import { restorePlan } from './rules';

export type RestorePlan = NonNullable<ReturnType<typeof restorePlan>>;

/**
 * Starts the restore a dialog's choice stands for: the ticked items (the item
 * list is sent only when some were ticked) into the chosen place. `onStarted`
 * gets the daemon's reply and the plan; a failure reaches `onFailed` as text.
 * `starting` is true while the daemon is asked.
 */
export function useStartRestore({
  onStarted,
  onFailed,
}: {
  onStarted: (reply: JobResponse, plan: RestorePlan) => void;
  onFailed: (text: string) => void;
}) {
  const { startRestore } = useBackend();
  const [starting, setStarting] = useState(false);

  const start = async (snapshot: SnapshotResponse | null, choice: RestoreChoice) => {
    const plan = restorePlan(snapshot, choice.target, choice);
    if (!plan) return;
    setStarting(true);
    try {
      const reply =
        plan.paths.length > 0
          ? await startRestore(plan.snapshotId, plan.target, plan.paths)
          : await startRestore(plan.snapshotId, plan.target);
      onStarted(reply, plan);
    } catch (failure) {
      onFailed(errorMessage(failure, 'Failed to start restore'));
    } finally {
      setStarting(false);
    }
  };

  return { starting, start };
}
