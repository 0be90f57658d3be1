import type { JobResponse } from '../../api/types';
import { Alert, DetailRow, DialogButtons, Modal, ProgressBar, StatusBadge } from '../../components';
import { capitalize, formatElapsed, formatRelativeTime } from '../../format';
import { hasTime, isActiveJob } from '../shared/jobs';
import { JobStatusIcon, JobTypeIcon } from './icons';
import { hasMetadata, metadataRows } from './rules';

/** Everything the daemon tells about one job, with its cancel button while it is active. */
export function JobDetailsDialog({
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
          <JobHeading job={job} />
          {active && (
            <div>
              <ProgressBar value={job.progress ?? 0} size="lg" label="Job progress" />
              <p className="mt-1 text-center text-sm text-slate-500 dark:text-slate-400">
                {job.progress ?? 0}% complete
              </p>
            </div>
          )}
          <JobTimes job={job} />
          <JobPaths paths={job.paths ?? []} />
          {hasMetadata(job) && <JobMetadata job={job} />}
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

function JobHeading({ job }: { job: JobResponse }) {
  return (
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
  );
}

function JobTimes({ job }: { job: JobResponse }) {
  return (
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
        <DetailRow label="Duration">{formatElapsed(job.started_at, job.completed_at)}</DetailRow>
      )}
    </dl>
  );
}

function JobPaths({ paths }: { paths: string[] }) {
  if (paths.length === 0) return null;
  return (
    <div>
      <h3 className="mb-1 text-sm font-medium">Paths</h3>
      <ul>
        {paths.map((path) => (
          <li key={path} className="font-mono text-sm break-all">
            {path}
          </li>
        ))}
      </ul>
    </div>
  );
}

function JobMetadata({ job }: { job: JobResponse }) {
  return (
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
  );
}
