import { useEffect, useState } from 'react';
import { errorMessage } from '../../api';
import { listSnapshotFiles } from '../../api/snapshotContents';
import type { SnapshotEntry } from '../../api/snapshotContents';

/** Rows drawn at first in one folder; more on request, so a huge folder stays quick. */
export const PAGE_ROWS = 500;

/**
 * One folder of a snapshot, listed again whenever the snapshot or the folder
 * changes; a reply for a folder left meanwhile is dropped. `shown` rows are
 * drawn, `showMore` adds a page.
 */
export function useFolderListing(snapshotId: string, path: string) {
  const [entries, setEntries] = useState<SnapshotEntry[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [shown, setShown] = useState(PAGE_ROWS);

  useEffect(() => {
    let current = true;
    setLoading(true);
    setError(null);
    setShown(PAGE_ROWS);
    listSnapshotFiles(snapshotId, path)
      .then((reply) => current && setEntries(reply.entries ?? []))
      .catch((failure) => {
        if (!current) return;
        setEntries([]);
        setError(errorMessage(failure, 'Failed to list the folder'));
      })
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [snapshotId, path]);

  const showMore = () => setShown((count) => count + PAGE_ROWS);
  return { entries, loading, error, shown, showMore };
}
