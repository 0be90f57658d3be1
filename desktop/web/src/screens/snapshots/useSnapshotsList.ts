import { useCallback, useEffect, useState } from 'react';
import { errorMessage } from '../../api';
import type { SnapshotResponse } from '../../api/types';
import { useBackend } from '../../state/BackendProvider';

/** The snapshots screen's list, loaded on opening and again on `load`. */
export function useSnapshotsList() {
  const { listSnapshots } = useBackend();
  const [snapshots, setSnapshots] = useState<SnapshotResponse[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  // A later successful load leaves an earlier error on screen until it is closed.
  const load = useCallback(async () => {
    try {
      setSnapshots(await listSnapshots());
    } catch (failure) {
      setError(errorMessage(failure, 'Failed to load snapshots'));
    }
  }, [listSnapshots]);

  useEffect(() => {
    void load().finally(() => setLoading(false));
  }, [load]);

  return { snapshots, loading, error, setError, load };
}
