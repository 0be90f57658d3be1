import { useCallback, useEffect, useRef, useState } from 'react';
import { errorMessage } from '../../api';
import type { JobResponse } from '../../api/types';
import { useBackend } from '../../state/BackendProvider';
import { usePolling } from '../../state/usePolling';
import { isActiveJob } from '../shared/jobs';
import type { JobFilter } from './rules';
import { statusQuery } from './rules';

/** How often the list is reloaded while it shows an active job. */
export const JOBS_RELOAD_MS = 2_000;

/**
 * The jobs screen's list under its status filter: loaded when the filter
 * changes, reloaded on its own while a listed job is active. A failed load
 * keeps the list and sets `error`.
 */
export function useJobsList() {
  const { listJobs } = useBackend();
  const [jobs, setJobs] = useState<JobResponse[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [filter, setFilter] = useState<JobFilter>('all');

  // Reloads can overlap (a filter change while an automatic one runs); only the
  // newest one may replace the list, so an older filter's reply never lands.
  const latestReload = useRef(0);
  const reload = useCallback(async () => {
    const ticket = ++latestReload.current;
    try {
      const list = await listJobs(statusQuery(filter));
      if (ticket === latestReload.current) setJobs(list);
    } catch (failure) {
      if (ticket === latestReload.current) setError(errorMessage(failure, 'Failed to load jobs'));
    } finally {
      if (ticket === latestReload.current) setLoading(false);
    }
  }, [listJobs, filter]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const anyActive = jobs.some(isActiveJob);
  usePolling(reload, JOBS_RELOAD_MS, anyActive && !loading, { immediate: false });

  const chooseFilter = (next: JobFilter) => {
    if (next === filter) return;
    setFilter(next);
    setLoading(true);
  };

  return { jobs, setJobs, loading, error, setError, filter, chooseFilter, reload };
}
