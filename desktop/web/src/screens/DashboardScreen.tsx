import { useState } from 'react';
import type { ReactNode } from 'react';
import { Link } from 'react-router-dom';
import {
  ChevronRight,
  Clock,
  CreditCard,
  Database,
  Download,
  Globe,
  HardDrive,
  Server,
  Shield,
  Upload,
  Wifi,
  WifiOff,
} from 'lucide-react';
import type { CredentialsResponse, JobResponse, SchedulesResponse } from '../api/types';
import {
  Alert,
  Card,
  EmptyState,
  ProgressBar,
  SimulatedBadge,
  SkeletonRow,
  StatusBadge,
} from '../components';
import { cx } from '../components/cx';
import {
  capitalize,
  formatByteSize,
  formatCredits,
  formatDate,
  formatRelativeTime,
  parseInstant,
} from '../format';
import { useBackend } from '../state/BackendProvider';
import { useToast } from '../state/ToastProvider';
import { usePolling } from '../state/usePolling';
import { failuresSeenAt, failedJobTitle, markFailuresSeen } from '../state/jobAlerts';
import { JobTypeIcon } from './jobs/icons';
import { BackupStatusCard, BackupWarning } from './shared/BackupStatusCard';
import { RefreshButton, ScreenTitle } from './shared/ScreenTitle';
import { activeJobs, finishedAt, recentJobs } from './shared/jobs';
import { isSimulated, repositoryKindText } from './shared/simulation';

export const DASHBOARD_POLL_MS = 5_000;

/** Below this many credits the dashboard warns that backups will stop. */
const LOW_CREDITS = 1;

export function DashboardScreen() {
  const backend = useBackend();
  const { isConnected, status, account, torStatus, serverStatus, listJobs, getCredentials } =
    backend;
  const { listSchedules } = backend;
  const toast = useToast();
  const [jobs, setJobs] = useState<JobResponse[]>([]);
  const [credentials, setCredentials] = useState<CredentialsResponse | null>(null);
  const [schedules, setSchedules] = useState<SchedulesResponse | null>(null);
  const [jobsLoading, setJobsLoading] = useState(true);
  const [seenAt, setSeenAt] = useState(failuresSeenAt);

  usePolling(async (signal) => {
    const [jobList, credentialReply, scheduleReply] = await Promise.allSettled([
      listJobs(),
      getCredentials(),
      listSchedules(),
    ]);
    if (signal.aborted) return;
    if (scheduleReply.status === 'fulfilled') setSchedules(scheduleReply.value ?? {});
    if (jobList.status === 'fulfilled') {
      setJobs(jobList.value);
      if (credentialReply.status === 'fulfilled') setCredentials(credentialReply.value);
    } else {
      console.error('Failed to fetch dashboard data:', jobList.reason);
    }
    setJobsLoading(false);
  }, DASHBOARD_POLL_MS);

  const refresh = async () => {
    try {
      await backend.refresh();
    } finally {
      toast.success('Dashboard refreshed');
    }
  };

  const running = activeJobs(jobs);
  const recent = recentJobs(jobs);
  const unseenFailures = jobs
    .filter((job) => job.status === 'failed')
    .filter((job) => (parseInstant(finishedAt(job))?.getTime() ?? 0) > (seenAt ?? 0))
    .slice(0, 5);
  const markSeen = () => {
    const now = Date.now();
    markFailuresSeen(now);
    setSeenAt(now);
  };
  const repositoryKind = repositoryKindText(status);
  // The daemon's word that the account's repository is missing or not the recorded one.
  const repositoryError = status?.repository?.error?.trim() || null;

  return (
    <div className="space-y-6">
      <ScreenTitle
        title="Dashboard"
        subtitle="Overview of your backup status"
        action={<RefreshButton onRefresh={refresh} />}
      />

      {!isConnected && (
        <Alert type="error" title="Backend Not Connected">
          Cannot connect to the backup backend. Make sure the daemon is running.
        </Alert>
      )}

      {repositoryError && (
        <Alert type="error" title="Backup Repository Not Available">
          <p className="break-words">{repositoryError}</p>
          <p className="mt-1">
            Backups and restores fail until it is back. To use another repository, choose it in{' '}
            <Link to="/settings" className="font-medium underline">
              Settings
            </Link>
            .
          </p>
        </Alert>
      )}

      {!jobsLoading && <BackupWarning jobs={jobs} schedules={schedules} />}

      {unseenFailures.length > 0 && (
        <Card
          title="Failed since you last looked"
          action={
            <button type="button" className="btn-secondary btn-sm" onClick={markSeen}>
              Mark as seen
            </button>
          }
        >
          <ul className="space-y-3" aria-label="Unseen failures">
            {unseenFailures.map((job) => (
              <li key={job.id} className="flex items-start gap-3">
                <JobTypeIcon
                  type={job.type}
                  className="mt-0.5 h-4 w-4 shrink-0 text-red-600 dark:text-red-400"
                />
                <div className="min-w-0 flex-1">
                  <p className="font-medium">{failedJobTitle(job)}</p>
                  <p className="text-sm break-words text-slate-600 dark:text-slate-300">
                    {formatDate(finishedAt(job))} · {job.error || 'No reason was recorded'}
                  </p>
                </div>
              </li>
            ))}
          </ul>
        </Card>
      )}

      {running.length > 0 && (
        <Card title="Active Operations">
          <ul className="space-y-4">
            {running.map((job) => (
              <li key={job.id} className="flex items-center gap-4">
                <JobTypeIcon type={job.type} className="h-5 w-5 shrink-0 text-primary-600" />
                <div className="min-w-0 flex-1">
                  <p className="font-medium">{capitalize(job.type)}</p>
                  <p className="text-sm text-slate-500 dark:text-slate-400">
                    Started {formatRelativeTime(job.started_at)}
                  </p>
                </div>
                <ProgressBar value={job.progress ?? 0} size="sm" className="w-48" />
              </li>
            ))}
          </ul>
        </Card>
      )}

      <div className="grid grid-cols-1 gap-4 md:grid-cols-2 lg:grid-cols-5">
        <Tile
          label="Connection"
          value={isConnected ? 'Connected' : 'Disconnected'}
          tone={isConnected ? TONES.green : TONES.red}
          icon={isConnected ? <Wifi /> : <WifiOff />}
        />
        <Tile
          label="Account"
          value={account ? capitalize(account.status) : 'Unknown'}
          tone={TONES.primary}
          icon={<Shield />}
        />
        <Tile
          label="Credits"
          value={formatCredits(account?.credits_remaining)}
          tone={TONES.accent}
          icon={<CreditCard />}
          badge={isSimulated(status, 'payments') ? <SimulatedBadge /> : undefined}
        />
        <Tile
          label="Storage Used"
          value={formatByteSize(account?.storage_used_bytes)}
          tone={TONES.grey}
          icon={<HardDrive />}
        />
        <Tile
          label="Data Backend"
          value={
            repositoryKind ?? (credentials?.data_backend === 's3' ? 'S3 via Tor' : 'REST via Tor')
          }
          tone={repositoryError ? TONES.red : TONES.indigo}
          icon={<Database />}
          badge={
            repositoryError ? (
              <span className="text-red-600 dark:text-red-400">Not available</span>
            ) : undefined
          }
        />
      </div>

      <div className="grid grid-cols-1 gap-6 md:grid-cols-2">
        <ServiceCard
          title="Tor Network"
          simulated={isSimulated(status, 'tor')}
          icon={<Globe className="h-4 w-4" aria-hidden="true" />}
          health={<Health good={torStatus?.connected === true} yes="Connected" no="Disconnected" />}
        >
          {torStatus && (
            <>
              <Row label="Bootstrap">
                <span className="flex items-center gap-2">
                  <ProgressBar
                    value={torStatus.bootstrap_pct ?? 0}
                    size="sm"
                    showLabel={false}
                    color={torStatus.bootstrap_pct === 100 ? 'success' : 'primary'}
                    className="w-24"
                    label="Tor bootstrap"
                  />
                  {torStatus.bootstrap_pct ?? 0}%
                </span>
              </Row>
              <Row label="Circuits">{torStatus.circuit_count ?? 0}</Row>
              <Row label="Last Activity">{formatRelativeTime(torStatus.last_activity)}</Row>
            </>
          )}
        </ServiceCard>

        <ServiceCard
          title="Backup Server"
          simulated={isSimulated(status, 'server')}
          icon={<Server className="h-4 w-4" aria-hidden="true" />}
          health={
            <Health good={serverStatus?.connected === true} yes="Reachable" no="Unreachable" />
          }
        >
          {serverStatus && (
            <>
              <Row label="Account Status">
                <StatusBadge status={serverStatus.account_status || 'unknown'} />
              </Row>
              <Row label="Server Credits">{formatCredits(serverStatus.credits_remaining)}</Row>
              <Row label="Last Contact">{formatRelativeTime(serverStatus.last_contact_at)}</Row>
            </>
          )}
        </ServiceCard>
      </div>

      {!jobsLoading && <BackupStatusCard jobs={jobs} schedules={schedules} />}

      <div className="grid grid-cols-1 gap-6 md:grid-cols-2">
        <LinkTile
          to="/backup"
          title="Start Backup"
          text="Back up your configured paths"
          icon={<Upload className="h-6 w-6" aria-hidden="true" />}
          tone={TONES.primary}
          hover="group-hover:text-primary-600"
        />
        <LinkTile
          to="/restore"
          title="Restore Files"
          text="Restore from a backup snapshot"
          icon={<Download className="h-6 w-6" aria-hidden="true" />}
          tone={TONES.green}
          hover="group-hover:text-green-600"
        />
      </div>

      <Card
        title="Recent Activity"
        action={
          <Link
            to="/jobs"
            className="text-sm font-medium text-primary-600 hover:text-primary-700 dark:text-primary-300 dark:hover:text-primary-200"
          >
            View all jobs
          </Link>
        }
      >
        {jobsLoading ? (
          <div>
            <SkeletonRow />
            <SkeletonRow />
            <SkeletonRow />
          </div>
        ) : recent.length === 0 ? (
          <EmptyState icon={Clock} text="No recent activity">
            <p className="text-sm">Start a backup to see your history here</p>
          </EmptyState>
        ) : (
          <ul className="divide-y divide-slate-200 dark:divide-slate-700" aria-label="Recent jobs">
            {recent.map((job) => (
              <li key={job.id} className="flex items-center gap-3 py-3 first:pt-0 last:pb-0">
                <JobTypeIcon type={job.type} className="h-4 w-4 shrink-0 text-slate-400" />
                <div className="min-w-0 flex-1">
                  <p className="font-medium">{capitalize(job.type)}</p>
                  <p className="text-sm text-slate-500 dark:text-slate-400">
                    {formatRelativeTime(finishedAt(job))}
                  </p>
                </div>
                <StatusBadge status={job.status ?? ''} />
              </li>
            ))}
          </ul>
        )}
      </Card>

      {account && (account.credits_remaining ?? 0) < LOW_CREDITS && (
        <Alert type="warning" title="Low Credits">
          <p>You have less than 1 credit remaining. Add credits to continue backing up.</p>
          <Link to="/account" className="mt-1 inline-block font-medium underline">
            View payment options →
          </Link>
        </Alert>
      )}
    </div>
  );
}

const TONES = {
  green: 'bg-green-100 text-green-600 dark:bg-green-900/40 dark:text-green-400',
  red: 'bg-red-100 text-red-600 dark:bg-red-900/40 dark:text-red-400',
  primary: 'bg-primary-100 text-primary-600 dark:bg-primary-700/30 dark:text-primary-300',
  accent: 'bg-accent-100 text-accent-600 dark:bg-accent-600/20 dark:text-accent-500',
  grey: 'bg-slate-100 text-slate-600 dark:bg-slate-700 dark:text-slate-300',
  indigo: 'bg-indigo-100 text-indigo-600 dark:bg-indigo-900/40 dark:text-indigo-300',
};

function Titled({ text, simulated }: { text: string; simulated: boolean }) {
  return (
    <span className="flex items-center gap-2">
      {text}
      {simulated && <SimulatedBadge />}
    </span>
  );
}

function Tile({
  label,
  value,
  tone,
  icon,
  badge,
}: {
  label: string;
  value: string;
  tone: string;
  icon: ReactNode;
  badge?: ReactNode;
}) {
  return (
    <div className="card p-4" data-tile={label}>
      <div className="flex items-start justify-between gap-2">
        <div className="min-w-0 pt-1.5 text-sm leading-tight text-slate-500 dark:text-slate-400">
          <p>{label}</p>
          {badge && <p className="mt-1">{badge}</p>}
        </div>
        <div
          className={cx('flex h-9 w-9 shrink-0 items-center justify-center rounded-lg', tone)}
          aria-hidden="true"
        >
          <span className="[&>svg]:h-5 [&>svg]:w-5">{icon}</span>
        </div>
      </div>
      <p className="mt-1 text-base font-semibold break-words xl:text-lg">{value}</p>
    </div>
  );
}

/** A service the daemon talks through: whether it is up, and what more it tells. */
function ServiceCard({
  title,
  simulated,
  icon,
  health,
  children,
}: {
  title: string;
  simulated: boolean;
  icon: ReactNode;
  health: ReactNode;
  children?: ReactNode;
}) {
  return (
    <Card title={<Titled text={title} simulated={simulated} />}>
      <dl className="space-y-3">
        <Row label="Status" icon={icon}>
          {health}
        </Row>
        {children}
      </dl>
    </Card>
  );
}

function Row({ label, icon, children }: { label: string; icon?: ReactNode; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4">
      <dt className="flex items-center gap-2 text-slate-500 dark:text-slate-400">
        {icon}
        {label}
      </dt>
      <dd className="font-medium">{children}</dd>
    </div>
  );
}

function Health({ good, yes, no }: { good: boolean; yes: string; no: string }) {
  return (
    <span
      className={good ? 'text-green-600 dark:text-green-400' : 'text-red-600 dark:text-red-400'}
    >
      {good ? yes : no}
    </span>
  );
}

function LinkTile({
  to,
  title,
  text,
  icon,
  tone,
  hover,
}: {
  to: string;
  title: string;
  text: string;
  icon: ReactNode;
  tone: string;
  hover: string;
}) {
  return (
    <Link
      to={to}
      className="card group flex items-center gap-4 p-6 transition-shadow hover:shadow-md"
    >
      <span className={cx('flex h-12 w-12 shrink-0 items-center justify-center rounded-lg', tone)}>
        {icon}
      </span>
      <span className="min-w-0 flex-1">
        <span className="block font-semibold">{title}</span>
        <span className="block text-sm text-slate-500 dark:text-slate-400">{text}</span>
      </span>
      <ChevronRight
        className={cx('h-5 w-5 text-slate-400 transition-colors', hover)}
        aria-hidden="true"
      />
    </Link>
  );
}
