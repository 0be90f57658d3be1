import type { ReactNode } from 'react';
import { Link } from 'react-router-dom';
import type { JobResponse, SchedulesResponse } from '../../api/types';
import { Alert, Card, StatusBadge } from '../../components';
import { formatDate, formatRelativeTime } from '../../format';
import {
  backupResultText,
  backupWarning,
  lastBackupRun,
  lastSuccessfulBackup,
  nextScheduledBackup,
} from './backupState';
import { finishedAt } from './jobs';

/**
 * The state of the backups at a glance: the last run and its outcome, the last
 * success with what it added, and when the next scheduled backup runs.
 */
export function BackupStatusCard({
  jobs,
  schedules,
}: {
  jobs: JobResponse[];
  schedules: SchedulesResponse | null;
}) {
  const last = lastBackupRun(jobs);
  const success = lastSuccessfulBackup(jobs);
  const next = schedules ? nextScheduledBackup(schedules) : null;
  return (
    <Card title="Backup Status">
      <dl className="space-y-3 text-sm" data-testid="backup-status">
        <Item label="Last backup">
          {last ? (
            <>
              <span className="flex flex-wrap items-center justify-end gap-2">
                {formatRelativeTime(finishedAt(last))}
                <StatusBadge status={last.status ?? ''} />
              </span>
              {last.status === 'failed' ? (
                <span className="block text-red-700 dark:text-red-300">
                  {last.error || 'No reason was recorded'}
                </span>
              ) : (
                <span className="block text-slate-600 dark:text-slate-300">
                  {backupResultText(last)}
                </span>
              )}
            </>
          ) : (
            'None yet'
          )}
        </Item>
        {last?.status === 'failed' && (
          <Item label="Last successful backup">
            {success ? (
              <>
                {formatRelativeTime(finishedAt(success))}
                <span className="block text-slate-600 dark:text-slate-300">
                  {backupResultText(success)}
                </span>
              </>
            ) : (
              'None yet'
            )}
          </Item>
        )}
        <Item label="Next scheduled backup">
          {next ? (
            `${formatDate(next.at)} (${next.name})`
          ) : (
            <>
              No backup schedule ·{' '}
              <Link
                to="/settings"
                className="font-medium text-primary-700 underline dark:text-primary-300"
              >
                Add one in Settings
              </Link>
            </>
          )}
        </Item>
      </dl>
    </Card>
  );
}

function Item({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex flex-wrap justify-between gap-x-4 gap-y-1">
      <dt className="text-slate-600 dark:text-slate-400">{label}</dt>
      <dd className="min-w-0 text-right font-medium">{children}</dd>
    </div>
  );
}

/** A warning when the last backup failed or none succeeded within a schedule's interval. */
export function BackupWarning({
  jobs,
  schedules,
}: {
  jobs: JobResponse[];
  schedules: SchedulesResponse | null;
}) {
  const warning = backupWarning(jobs, schedules ?? {});
  if (!warning) return null;
  return (
    <Alert type="warning" title="Your backups need attention">
      <p data-testid="backup-warning">{warning}</p>
      <Link to="/jobs" className="mt-1 inline-block font-medium underline">
        See the jobs →
      </Link>
    </Alert>
  );
}
