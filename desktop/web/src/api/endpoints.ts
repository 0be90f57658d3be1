// One operation per daemon endpoint. Screens call these (or the same operations
// carried by the shared backend state), never `fetch` itself.
import { request } from './client';
import type {
  AccountResponse,
  ConfigResponse,
  ConfigUpdateRequest,
  CredentialRotateResponse,
  CredentialsResponse,
  EmptyResponse,
  HealthResponse,
  JobResponse,
  LtcPaymentIntentResponse,
  LtcPaymentStatusResponse,
  ModeResponse,
  PathsResponse,
  PaymentIntentResponse,
  RepositoryResponse,
  RepositoryUpdateRequest,
  RetentionResponse,
  ScheduleInfo,
  SchedulesResponse,
  ServerStatusResponse,
  SnapshotResponse,
  StatusResponse,
  TorStatusResponse,
  UpdateState,
} from './types';

// Snapshot and job identifiers and the job status filter go into the path as
// given; schedule names are percent-encoded as one path segment.
const schedulePath = (name: string) => `/schedules/${encodeURIComponent(name)}`;

export const getHealth = () => request<HealthResponse>('/health');
export const getStatus = () => request<StatusResponse>('/status');
export const getTorStatus = () => request<TorStatusResponse>('/status/tor');
export const getServerStatus = () => request<ServerStatusResponse>('/status/server');
export const getAccount = () => request<AccountResponse>('/account');

/** Registers with the daemon's default server (no address is sent). */
export const register = (serverAddress?: string) =>
  request<AccountResponse>('/account/register', {
    method: 'POST',
    body: { server_address: serverAddress },
  });

export const createPayment = (creditsRequested: number) =>
  request<PaymentIntentResponse>('/account/payment', {
    method: 'POST',
    body: { credits_requested: creditsRequested },
  });

export const createLtcPayment = (credits: number) =>
  request<LtcPaymentIntentResponse>('/account/payment/ltc', {
    method: 'POST',
    body: { credits },
  });

export const getLtcPaymentStatus = () =>
  request<LtcPaymentStatusResponse>('/account/payment/ltc/status');

/** The reply is read as the started job (`id`, `progress`, `started_at`). */
export const startBackup = (paths?: string[], exclude?: string[], tags?: Record<string, string>) =>
  request<JobResponse>('/backup/start', {
    method: 'POST',
    body: { paths: paths ?? [], exclude, tags },
  });

/** The reply is read as the started job. */
export const startRestore = (snapshotId: string, target: string, paths?: string[]) =>
  request<JobResponse>('/restore/start', {
    method: 'POST',
    body: { snapshot_id: snapshotId, target, paths },
  });

/** A null reply counts as an empty list. */
export const listSnapshots = async () =>
  (await request<SnapshotResponse[] | null>('/snapshots')) ?? [];

export const getSnapshot = (id: string) => request<SnapshotResponse>(`/snapshots/${id}`);

export const deleteSnapshot = async (id: string): Promise<void> => {
  await request<EmptyResponse>(`/snapshots/${id}`, { method: 'DELETE' });
};

/** A null reply counts as an empty list. */
export const listJobs = async (status?: string) =>
  (await request<JobResponse[] | null>(status ? `/jobs?status=${status}` : '/jobs')) ?? [];

export const getJob = (id: string) => request<JobResponse>(`/jobs/${id}`);

export const cancelJob = async (id: string): Promise<void> => {
  await request<EmptyResponse>(`/jobs/${id}/cancel`, { method: 'POST' });
};

export const listSchedules = () => request<SchedulesResponse>('/schedules');

/** Members in the daemon's expected order: the schedule's, then its trimmed name. */
export const createSchedule = async (name: string, schedule: ScheduleInfo): Promise<void> => {
  await request<EmptyResponse>('/schedules', {
    method: 'POST',
    body: { ...schedule, name },
  });
};

export const updateSchedule = async (
  name: string,
  changes: Partial<ScheduleInfo>,
): Promise<void> => {
  await request<EmptyResponse>(schedulePath(name), { method: 'PUT', body: changes });
};

export const deleteSchedule = async (name: string): Promise<void> => {
  await request<EmptyResponse>(schedulePath(name), { method: 'DELETE' });
};

export const triggerSchedule = async (name: string): Promise<void> => {
  await request<EmptyResponse>(`${schedulePath(name)}/trigger`, { method: 'POST' });
};

export const getConfig = () => request<ConfigResponse>('/config');

export const updateConfig = (config: ConfigUpdateRequest) =>
  request<ConfigResponse>('/config', { method: 'PUT', body: config });

export const getMode = () => request<ModeResponse>('/mode');

export const updateMode = (mode: string, acknowledge: boolean) =>
  request<ModeResponse>('/mode', { method: 'PUT', body: { mode, acknowledge } });

export const getPaths = () => request<PathsResponse>('/paths');

export const addPath = (path: string) =>
  request<PathsResponse>('/paths', { method: 'POST', body: { path } });

export const removePath = (path: string) =>
  request<PathsResponse>('/paths', { method: 'DELETE', body: { path } });

export const getRetention = () => request<RetentionResponse>('/retention');

/** A daemon without this endpoint answers 404: it cannot change where backups go. */
export const getRepository = () => request<RepositoryResponse>('/repository');

export const setRepository = (update: RepositoryUpdateRequest) =>
  request<RepositoryResponse>('/repository', { method: 'PUT', body: update });

export const getCredentials = () => request<CredentialsResponse>('/credentials');

export const rotateCredentials = () =>
  request<CredentialRotateResponse>('/credentials/rotate', { method: 'POST' });

export const getUpdateStatus = () => request<UpdateState>('/updates/status');

export const checkForUpdates = (install = false) =>
  request<UpdateState>(install ? '/updates/check?install=true' : '/updates/check', {
    method: 'POST',
  });

export const setAutoUpdate = async (autoUpdate: boolean): Promise<void> => {
  await request<EmptyResponse>('/updates/config', {
    method: 'PUT',
    body: { auto_update: autoUpdate },
  });
};
