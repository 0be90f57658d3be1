import { createContext, useCallback, useContext, useEffect, useMemo, useState } from 'react';
import type { ReactNode } from 'react';
import * as api from '../api/endpoints';
import type {
  AccountResponse,
  ServerStatusResponse,
  StatusResponse,
  TorStatusResponse,
} from '../api/types';

/** How often the shared state is refreshed, whether or not the last refresh has ended. */
export const BACKEND_REFRESH_MS = 10_000;

export interface BackendSnapshot {
  /** The last refresh passed the health check and the status request. */
  isConnected: boolean;
  /** Some refresh since start passed the health check; never falls back. */
  hasEverConnected: boolean;
  /** The first refresh after start has not finished. */
  isLoading: boolean;
  /** The message of the last failed refresh, or null. */
  error: string | null;
  status: StatusResponse | null;
  torStatus: TorStatusResponse | null;
  serverStatus: ServerStatusResponse | null;
  account: AccountResponse | null;
}

/** The daemon operations that screens reach through the shared state. */
export interface BackendOperations {
  startBackup: typeof api.startBackup;
  startRestore: typeof api.startRestore;
  listSnapshots: typeof api.listSnapshots;
  getSnapshot: typeof api.getSnapshot;
  deleteSnapshot: typeof api.deleteSnapshot;
  listJobs: typeof api.listJobs;
  getJob: typeof api.getJob;
  cancelJob: typeof api.cancelJob;
  getPaths: typeof api.getPaths;
  addPath: typeof api.addPath;
  removePath: typeof api.removePath;
  getConfig: typeof api.getConfig;
  updateConfig: typeof api.updateConfig;
  getMode: typeof api.getMode;
  updateMode: typeof api.updateMode;
  getRetention: typeof api.getRetention;
  getRepository: typeof api.getRepository;
  setRepository: typeof api.setRepository;
  getCredentials: typeof api.getCredentials;
  rotateCredentials: typeof api.rotateCredentials;
  listSchedules: typeof api.listSchedules;
  createSchedule: typeof api.createSchedule;
  updateSchedule: typeof api.updateSchedule;
  deleteSchedule: typeof api.deleteSchedule;
  triggerSchedule: typeof api.triggerSchedule;
}

export interface BackendState extends BackendSnapshot, BackendOperations {
  /** Re-reads the daemon's state; never fails, the outcome shows in the state. */
  refresh: () => Promise<void>;
}

export const initialBackendSnapshot: BackendSnapshot = {
  isConnected: false,
  hasEverConnected: false,
  isLoading: true,
  error: null,
  status: null,
  torStatus: null,
  serverStatus: null,
  account: null,
};

const operations: BackendOperations = {
  startBackup: api.startBackup,
  startRestore: api.startRestore,
  listSnapshots: api.listSnapshots,
  getSnapshot: api.getSnapshot,
  deleteSnapshot: api.deleteSnapshot,
  listJobs: api.listJobs,
  getJob: api.getJob,
  cancelJob: api.cancelJob,
  getPaths: api.getPaths,
  addPath: api.addPath,
  removePath: api.removePath,
  getConfig: api.getConfig,
  updateConfig: api.updateConfig,
  getMode: api.getMode,
  updateMode: api.updateMode,
  getRetention: api.getRetention,
  getRepository: api.getRepository,
  setRepository: api.setRepository,
  getCredentials: api.getCredentials,
  rotateCredentials: api.rotateCredentials,
  listSchedules: api.listSchedules,
  createSchedule: api.createSchedule,
  updateSchedule: api.updateSchedule,
  deleteSchedule: api.deleteSchedule,
  triggerSchedule: api.triggerSchedule,
};

const BackendContext = createContext<BackendState | null>(null);

const orNull = <T,>(promise: Promise<T>): Promise<T | null> => promise.catch(() => null);

export function BackendProvider({ children }: { children: ReactNode }) {
  const [snapshot, setSnapshot] = useState<BackendSnapshot>(initialBackendSnapshot);

  // Refreshes may overlap (a manual one with the timer's, or a slow one with the
  // next tick); each merges its results as they arrive, so the last reply wins
  // field by field.
  const merge = useCallback(
    (patch: Partial<BackendSnapshot>) => setSnapshot((current) => ({ ...current, ...patch })),
    [],
  );

  const refresh = useCallback(async () => {
    merge({ error: null });
    try {
      await api.getHealth();
      merge({ isConnected: true, hasEverConnected: true });

      merge({ status: await api.getStatus() });

      const [torStatus, serverStatus] = await Promise.all([
        orNull(api.getTorStatus()),
        orNull(api.getServerStatus()),
      ]);
      merge({ torStatus, serverStatus });

      merge({ account: await orNull(api.getAccount()) });
    } catch (failure) {
      console.error('Backend connection error:', failure);
      merge({
        isConnected: false,
        error: failure instanceof Error ? failure.message : 'Failed to connect to backend',
      });
    }
  }, [merge]);

  useEffect(() => {
    let mounted = true;
    merge({ isLoading: true });
    refresh().finally(() => {
      if (mounted) merge({ isLoading: false });
    });
    const timer = setInterval(refresh, BACKEND_REFRESH_MS);
    return () => {
      mounted = false;
      clearInterval(timer);
    };
  }, [merge, refresh]);

  const value = useMemo<BackendState>(
    () => ({ ...snapshot, ...operations, refresh }),
    [snapshot, refresh],
  );
  return <BackendContext.Provider value={value}>{children}</BackendContext.Provider>;
}

export function useBackend(): BackendState {
  const state = useContext(BackendContext);
  if (!state) throw new Error('useBackend must be used within a BackendProvider');
  return state;
}

/** Lets tests and previews supply a fixed shared state without a daemon. */
export const BackendContextProvider = BackendContext.Provider;
export { operations as backendOperations };
