// Records exchanged with the backup daemon. Instants are ISO 8601 texts with a
// zone, sizes whole byte counts, credits decimal numbers. Replies may leave any
// member out, and may carry members the interface never reads.

/** An ISO 8601 instant as the daemon sends it. */
export type Instant = string;

/** Amounts the screens only display: the daemon may send numbers or numeric texts. */
export type Amount = number | string;

export interface HealthResponse {
  status?: string;
  timestamp?: Instant;
}

export interface StatusResponse {
  status?: string;
  version?: string;
  uptime?: string;
  timestamp?: Instant;
  /** False while no account is registered; an absent member means nothing. */
  backend?: { registered?: boolean };
  /** Present when the daemon simulates the hosted service (a demo daemon). */
  simulation?: SimulationInfo;
  /** Where the daemon really keeps the backups; secrets come redacted as "***". */
  repository?: RepositoryInfo;
}

export interface SimulationInfo {
  enabled?: boolean;
  /** Which features are simulated: "tor", "server", "payments", "credentials", "updates", … */
  simulated?: string[];
  note?: string;
}

export interface RepositoryInfo {
  /** "local", "rest", "sftp", "s3" or "other". */
  kind?: string;
  location?: string;
  /**
   * Why the account's repository cannot be used: missing at its location (a disk
   * that is not mounted) or another repository in its place. Absent when usable.
   */
  error?: string;
}

export interface TorStatusResponse {
  connected?: boolean;
  circuit_count?: number;
  bootstrap_pct?: number;
  last_activity?: Instant;
}

export interface ServerStatusResponse {
  connected?: boolean;
  last_contact_at?: Instant;
  account_status?: string;
  credits_remaining?: number;
}

export interface AccountResponse {
  cert_hash?: string;
  registered_at?: Instant;
  credits_remaining?: number;
  storage_used_bytes?: number;
  /** "not_registered" sends the user to setup. */
  status?: string;
  /** Absolute path of the account key file the daemon wrote; absent when unknown. */
  key_file?: string;
}

export interface RegisterRequest {
  server_address?: string;
}

export interface BackupRequest {
  paths: string[];
  exclude?: string[];
  tags?: Record<string, string>;
}

export interface RestoreRequest {
  snapshot_id: string;
  target: string;
  paths?: string[];
}

export type JobStatus =
  'pending' | 'waiting' | 'running' | 'in-progress' | 'completed' | 'failed' | 'cancelled';

export interface JobResponse {
  id: string;
  /** "backup" or "restore". */
  type?: string;
  status?: JobStatus | string;
  /** Percent done, 0 to 100. */
  progress?: number;
  created_at?: Instant;
  started_at?: Instant;
  completed_at?: Instant;
  error?: string;
  paths?: string[];
  metadata?: Record<string, unknown>;
  /** The start replies also carry the identifier under this name. */
  job_id?: string;
}

export interface SnapshotResponse {
  id: string;
  time?: Instant;
  hostname?: string;
  paths?: string[] | null;
  tags?: Record<string, string>;
  /** Bytes; 0 or absent means unknown. */
  size?: number;
}

export type Mode = 'simple' | 'advanced';

export interface ModeResponse {
  mode?: Mode | string;
  description?: string;
  features?: string[];
}

export interface ModeUpdateRequest {
  mode: Mode | string;
  acknowledge: boolean;
}

export interface PathInfo {
  path: string;
  exists?: boolean;
  is_dir?: boolean;
  size_bytes?: number;
  file_count?: number;
  access_error?: string;
}

export interface PathsResponse {
  paths?: PathInfo[];
  total_paths?: number;
}

export interface CredentialsResponse {
  access_key_id?: string;
  bucket_name?: string;
  has_credentials?: boolean;
  /** "s3" or the REST backend. */
  data_backend?: string;
}

export interface CredentialRotateResponse {
  status?: string;
  access_key?: string;
  /** The new key as the desktop reads it. */
  access_key_id?: string;
  rotated_at?: string;
  warning?: string;
}

export interface UpdateConfig {
  auto_update?: boolean;
  channel?: string;
}

export interface UpdateState {
  current_version?: string;
  latest_version?: string;
  update_available?: boolean;
  auto_update?: boolean;
  channel?: string;
  last_checked?: Instant;
  last_error?: string;
  pending_path?: string;
  release_notes_url?: string;
}

/** The body of a failed request. */
export interface ErrorBody {
  error?: string;
  code?: string;
  details?: string;
}

// Buying credits.

export interface PaymentRequest {
  credits_requested: number;
}

export interface PaymentIntentResponse {
  payment_address?: string;
  amount_xmr?: Amount;
  credits_requested?: number;
  expires_at?: Instant;
}

export interface LtcPaymentRequest {
  credits: number;
}

export interface LtcPaymentIntentResponse {
  payment_address?: string;
  expires_at?: Instant;
  ltc_zar_rate_locked?: Amount;
  credit_price_zar?: Amount;
  expected_amount_ltc?: Amount;
}

export interface LtcPaymentStatusResponse {
  /** "underpaid" or "sufficient" are shown; other values are not. */
  status?: string;
  received_amount_ltc?: Amount;
  expected_amount_ltc?: Amount;
  remaining_amount_ltc?: Amount;
  remaining_amount_usd?: Amount;
  credits_requested?: number;
}

// Schedules, configuration and retention.

export type ScheduleType = 'backup' | 'prune' | 'check';

export interface ScheduleInfo {
  type?: ScheduleType | string;
  /** Decimal digits and one unit letter "s", "m" or "h", e.g. "24h". */
  interval?: string;
  enabled?: boolean;
  last_run?: Instant;
  next_run?: Instant;
  /** The outcome of the last run; absent when it never ran. */
  last_status?: 'succeeded' | 'failed' | 'running' | string;
  last_error?: string;
  last_job_id?: string;
}

/** Schedule names to schedules, in the daemon's order. */
export type SchedulesResponse = Record<string, ScheduleInfo>;

export interface ScheduleCreateRequest {
  type: ScheduleType | string;
  interval: string;
  enabled: boolean;
  name: string;
}

export interface ScheduleUpdateRequest {
  enabled: boolean;
}

export type MissingPathBehavior = 'error' | 'warn' | 'ignore';

export interface ConfigResponse {
  exclude_patterns?: string[];
  /** Absent counts as "error". */
  missing_path_behavior?: MissingPathBehavior | string;
  [member: string]: unknown;
}

export interface ConfigUpdateRequest {
  exclude_patterns: string[];
  missing_path_behavior: MissingPathBehavior | string;
}

export interface RetentionResponse {
  keep_within_daily?: string;
  keep_within_weekly?: string;
  keep_within_monthly?: string;
  keep_within_yearly?: string;
}

/** Replies whose content is not read. */
export type EmptyResponse = Record<string, unknown>;

/** Where the daemon keeps the backups; secrets in `location` are shown as "***". */
export interface RepositoryResponse {
  kind?: 'local' | 'rest' | 'sftp' | 's3' | 'other' | string;
  location?: string;
  username?: string;
  has_password?: boolean;
  /** A certificate the user trusts for an HTTPS server is saved. */
  cacert?: boolean;
  /** The daemon's own default location. */
  default?: boolean;
  /** Set in the reply to a change that created the repository. */
  created?: boolean;
}

export interface RepositoryUpdateRequest {
  location: string;
  username?: string;
  password?: string;
  /** A PEM certificate to trust; "" forgets the saved one, absent keeps it. */
  cacert_pem?: string;
  /** Open the repository with the account key and create it when missing. */
  create?: boolean;
}
