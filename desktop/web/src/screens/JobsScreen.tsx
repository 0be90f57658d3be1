import { useCallback, useEffect, useRef, useState } from 'react';
import { Briefcase, CircleX } from 'lucide-react';
import { errorMessage } from '../api';
import type { JobResponse } from '../api/types';
import {
  Alert,
  Card,
  DetailRow,
  DialogButtons,
  EmptyCard,
  MessageAlert,
  Modal,
  ProgressBar,
  ScreenSpinner,
  StatusBadge,
} from '../components';
import { cx } from '../components/cx';
import { capitalize, formatElapsed, formatRelativeTime } from '../format';
import { useBackend } from '../state/BackendProvider';
import { useToast } from '../state/ToastProvider';
import { usePolling } from '../state/usePolling';
import { JobStatusIcon, JobTypeIcon } from './jobs/icons';
import type { JobFilter } from './jobs/rules';
import {
  JOB_FILTERS,
  emptyListText,
  hasMetadata,
  jobTimingText,
  metadataRows,
  replaceJob,
  scheduleText,
  statusQuery,
} from './jobs/rules';
import { hasTime, isActiveJob } from './shared/jobs';
import { RefreshButton, ScreenTitle } from './shared/ScreenTitle';

/** How often the list is reloaded while it shows an active job. */
export const JOBS_RELOAD_MS = 2_000;
/** How often the job open in the details dialog is re-read while it is active. */
export const JOB_DETAILS_POLL_MS = 1_000;

export function JobsScreen() {
  const { listJobs, getJob, cancelJob } = useBackend();
  const toast = useToast();
  const [jobs, setJobs] = useState<JobResponse[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [filter, setFilter] = useState<JobFilter>('all');
  const [selected, setSelected] = useState<JobResponse | null>(null);
  const [detailsOpen, setDetailsOpen] = useState(false);
  const [cancelTarget, setCancelTarget] = useState<string | null>(null);
  const [cancelling, setCancelling] = useState(false);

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

  usePolling(
    async (signal) => {
      if (!selected) return;
      try {
        const job = await getJob(selected.id);
        if (signal.aborted) return;
        setSelected(job);
        setJobs((current) => replaceJob(current, job));
      } catch (failure) {
        console.error('Failed to poll job:', failure);
      }
    },
    JOB_DETAILS_POLL_MS,
    detailsOpen && isActiveJob(selected),
    { immediate: false, restartKey: selected?.id },
  );

  const chooseFilter = (next: JobFilter) => {
    if (next === filter) return;
    setFilter(next);
    setLoading(true);
  };

  const openDetails = (job: JobResponse) => {
    setSelected(job);
    setDetailsOpen(true);
  };

  const closeDetails = () => {
    setDetailsOpen(false);
    setSelected(null);
  };

  const askCancel = (id: string) => {
    closeDetails();
    setCancelTarget(id);
  };

  const confirmCancel = async () => {
    if (!cancelTarget) return;
    setCancelling(true);
    try {
      await cancelJob(cancelTarget);
      toast.warning('Job cancelled');
      setCancelTarget(null);
      await reload();
    } catch (failure) {
      toast.error(errorMessage(failure, 'Failed to cancel job'));
    } finally {
      setCancelling(false);
    }
  };

  if (loading) return <ScreenSpinner label="Loading jobs" />;

  return (
    <div className="space-y-6">
      <ScreenTitle
        title="Jobs"
        subtitle="View and manage background operations"
        action={<RefreshButton onRefresh={reload} />}
      />

      <MessageAlert type="error" message={error} onClose={setError} />

      <div className="flex flex-wrap gap-2" role="group" aria-label="Filter jobs by status">
        {JOB_FILTERS.map(([value, label]) => (
          <button
            key={value}
            type="button"
            aria-pressed={filter === value}
            onClick={() => chooseFilter(value)}
            className={cx(
              'rounded-full px-4 py-1.5 text-sm font-medium transition-colors',
              filter === value
                ? 'bg-primary-600 text-white'
                : 'bg-slate-100 text-slate-700 hover:bg-slate-200 dark:bg-slate-700 dark:text-slate-200 dark:hover:bg-slate-600',
            )}
          >
            {label}
          </button>
        ))}
      </div>

      {jobs.length === 0 ? (
        <EmptyCard icon={Briefcase} title="No Jobs Found">
          {emptyListText(filter)}
        </EmptyCard>
      ) : (
        <ul className="space-y-3" aria-label="Jobs">
          {jobs.map((job) => (
            <li key={job.id}>
              <JobCard
                job={job}
                onDetails={() => openDetails(job)}
                onCancel={() => askCancel(job.id)}
              />
            </li>
          ))}
        </ul>
      )}

      <JobDetailsDialog
        job={detailsOpen ? selected : null}
        onClose={closeDetails}
        onCancel={() => selected && askCancel(selected.id)}
      />

      <Modal
        isOpen={cancelTarget !== null}
        onClose={() => setCancelTarget(null)}
        title="Cancel Job"
      >
        <p className="text-slate-600 dark:text-slate-300">
          Are you sure you want to cancel this job? This action cannot be undone.
        </p>
        <DialogButtons
          className="mt-6"
          cancelText="Keep Running"
          onCancel={() => setCancelTarget(null)}
        >
          <button
            type="button"
            className="btn-danger"
            onClick={confirmCancel}
            disabled={cancelling}
          >
            Cancel Job
          </button>
        </DialogButtons>
      </Modal>
    </div>
  );
}

function JobCard({
  job,
  onDetails,
  onCancel,
}: {
  job: JobResponse;
  onDetails: () => void;
  onCancel: () => void;
}) {
  const active = isActiveJob(job);
  return (
    <Card>
      <div className="flex flex-wrap items-start gap-4" data-job={job.id}>
        <span
          className={cx(
            'flex h-10 w-10 shrink-0 items-center justify-center rounded-lg',
            active
              ? 'bg-primary-100 text-primary-600 dark:bg-primary-700/30 dark:text-primary-300'
              : 'bg-slate-100 text-slate-500 dark:bg-slate-700 dark:text-slate-300',
          )}
        >
          <JobTypeIcon type={job.type} className="h-5 w-5" />
        </span>
        <div className="min-w-0 flex-1 basis-48">
          <p className="flex flex-wrap items-center gap-2">
            <span className="font-medium">{capitalize(job.type)}</span>
            <StatusBadge status={job.status ?? ''} />
            {scheduleText(job) && (
              <span className="rounded bg-slate-100 px-2 py-0.5 text-xs text-slate-700 dark:bg-slate-700 dark:text-slate-300">
                {scheduleText(job)}
              </span>
            )}
          </p>
          <p className="text-sm text-slate-500 dark:text-slate-400">{jobTimingText(job)}</p>
          {job.error && (
            <p className="truncate text-sm text-red-600 dark:text-red-400" title={job.error}>
              {job.error}
            </p>
          )}
          {active && (
            <div className="mt-2 max-w-xs">
              <ProgressBar
                value={job.progress ?? 0}
                size="sm"
                showLabel={false}
                label="Job progress"
              />
              <p className="mt-1 text-xs text-slate-500 dark:text-slate-400">
                {job.progress ?? 0}%
              </p>
            </div>
          )}
        </div>
        <div className="ml-auto flex shrink-0 gap-2">
          <button type="button" className="btn-ghost btn-sm" onClick={onDetails}>
            Details
          </button>
          {active && (
            <button
              type="button"
              className="btn-ghost btn-sm text-red-600 hover:bg-red-50 dark:text-red-400 dark:hover:bg-red-950/40"
              onClick={onCancel}
            >
              <CircleX className="h-4 w-4" aria-hidden="true" />
              Cancel
            </button>
          )}
        </div>
      </div>
    </Card>
  );
}

function JobDetailsDialog({
  job,
  onClose,
  onCancel,
}: {
  job: JobResponse | null;
  onClose: () => void;
  onCancel: () => void;
}) {
  const active = isActiveJob(job);
  return (
    <Modal isOpen={job !== null} onClose={onClose} title="Job Details" size="lg">
      {job && (
        <div className="space-y-4" data-testid="job-details">
          <div className="flex items-center gap-3">
            <span className="flex h-10 w-10 items-center justify-center rounded-lg bg-primary-100 text-primary-600 dark:bg-primary-700/30 dark:text-primary-300">
              <JobTypeIcon type={job.type} className="h-5 w-5" />
            </span>
            <div>
              <p className="text-lg font-semibold">{capitalize(job.type)} Job</p>
              <p className="flex items-center gap-1.5">
                <JobStatusIcon status={job.status} className="h-4 w-4" />
                <StatusBadge status={job.status ?? ''} />
              </p>
            </div>
          </div>

          {active && (
            <div>
              <ProgressBar value={job.progress ?? 0} size="lg" label="Job progress" />
              <p className="mt-1 text-center text-sm text-slate-500 dark:text-slate-400">
                {job.progress ?? 0}% complete
              </p>
            </div>
          )}

          <dl className="space-y-2 rounded-lg bg-slate-50 p-4 text-sm dark:bg-slate-900/60">
            <DetailRow label="Job ID">
              <span className="font-mono break-all">{job.id}</span>
            </DetailRow>
            <DetailRow label="Created">{formatRelativeTime(job.created_at)}</DetailRow>
            {hasTime(job.started_at) && (
              <DetailRow label="Started">{formatRelativeTime(job.started_at)}</DetailRow>
            )}
            {hasTime(job.completed_at) && (
              <DetailRow label="Completed">{formatRelativeTime(job.completed_at)}</DetailRow>
            )}
            {hasTime(job.started_at) && (
              <DetailRow label="Duration">
                {formatElapsed(job.started_at, job.completed_at)}
              </DetailRow>
            )}
          </dl>

          {!!job.paths?.length && (
            <div>
              <h3 className="mb-1 text-sm font-medium">Paths</h3>
              <ul>
                {job.paths.map((path) => (
                  <li key={path} className="font-mono text-sm break-all">
                    {path}
                  </li>
                ))}
              </ul>
            </div>
          )}

          {hasMetadata(job) && (
            <div>
              <h3 className="mb-1 text-sm font-medium">Metadata</h3>
              {/* Focusable so that keyboard users can scroll a long block. */}
              <div
                className="max-h-64 overflow-auto rounded-lg bg-slate-50 p-3 dark:bg-slate-900/60"
                tabIndex={0}
                role="region"
                aria-label="Job metadata"
              >
                <dl className="space-y-1 font-mono text-xs">
                  {metadataRows(job).map(([key, value]) => (
                    <div key={key} className="flex gap-3">
                      <dt className="shrink-0 text-slate-600 dark:text-slate-400">{key}</dt>
                      <dd className="min-w-0 break-all">{value}</dd>
                    </div>
                  ))}
                </dl>
              </div>
            </div>
          )}

          {job.error && (
            <Alert type="error" title="Error">
              {job.error}
            </Alert>
          )}

          <DialogButtons className="pt-2" cancelText="Close" onCancel={onClose}>
            {active && (
              <button type="button" className="btn-danger" onClick={onCancel}>
                Cancel Job
              </button>
            )}
          </DialogButtons>
        </div>
      )}
    </Modal>
  );
}
