import { createContext, useCallback, useContext, useEffect, useMemo, useState } from 'react';
import type { ReactNode } from 'react';
import * as api from '../api/endpoints';
import type { UpdateState } from '../api/types';

/** The daemon's update status is re-read hourly. */
export const UPDATE_REFRESH_MS = 3_600_000;

export interface UpdatesValue {
  state: UpdateState | null;
  /** True until the first read has finished, whatever its outcome. */
  loading: boolean;
  error: string | null;
  /** Re-reads the update status; never fails, a failure shows in `error`. */
  refresh: () => Promise<void>;
  /** Asks the daemon to check and install now; the reply replaces the state. Fails to the caller. */
  install: () => Promise<void>;
  /** Stores the setting, then updates the held state. Fails to the caller. */
  setAutoUpdate: (enabled: boolean) => Promise<void>;
}

const UpdateContext = createContext<UpdatesValue | null>(null);

export function UpdateProvider({ children }: { children: ReactNode }) {
  const [state, setState] = useState<UpdateState | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  const refresh = useCallback(async () => {
    try {
      setState(await api.getUpdateStatus());
      setError(null);
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : String(failure));
    }
  }, []);

  const install = useCallback(async () => {
    setState(await api.checkForUpdates(true));
  }, []);

  const setAutoUpdate = useCallback(async (enabled: boolean) => {
    await api.setAutoUpdate(enabled);
    setState((current) => (current ? { ...current, auto_update: enabled } : current));
  }, []);

  useEffect(() => {
    let mounted = true;
    refresh().finally(() => {
      if (mounted) setLoading(false);
    });
    const timer = setInterval(refresh, UPDATE_REFRESH_MS);
    return () => {
      mounted = false;
      clearInterval(timer);
    };
  }, [refresh]);

  const value = useMemo<UpdatesValue>(
    () => ({ state, loading, error, refresh, install, setAutoUpdate }),
    [state, loading, error, refresh, install, setAutoUpdate],
  );
  return <UpdateContext.Provider value={value}>{children}</UpdateContext.Provider>;
}

export function useUpdates(): UpdatesValue {
  const value = useContext(UpdateContext);
  if (!value) throw new Error('useUpdates must be used within UpdateProvider');
  return value;
}

export const UpdateContextProvider = UpdateContext.Provider;
