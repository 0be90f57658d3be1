import { useState } from 'react';

/**
 * An action on one item that the user confirms in a dialog first: `ask` opens
 * the question for an item, `confirm` runs the action on it. On success the
 * question closes and `onDone` runs (a notice, a reload); on failure it stays
 * open and `onFailed` gets the failure. `busy` is true while the action runs.
 */
export function useConfirmedAction({
  run,
  onDone,
  onFailed,
}: {
  run: (id: string) => Promise<unknown>;
  onDone: () => Promise<void> | void;
  onFailed: (failure: unknown) => void;
}) {
  const [target, setTarget] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const confirm = async () => {
    if (!target) return;
    setBusy(true);
    try {
      await run(target);
      setTarget(null);
      await onDone();
    } catch (failure) {
      onFailed(failure);
    } finally {
      setBusy(false);
    }
  };

  return { target, ask: setTarget, dismiss: () => setTarget(null), busy, confirm };
}
