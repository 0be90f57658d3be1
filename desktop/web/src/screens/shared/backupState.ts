// What the dashboard and the backup screen tell about backups: the last result,
// the last success, the next scheduled run and whether something needs the
// user's attention. All pure, from the daemon's jobs and schedules.
import type { Instant, JobResponse, SchedulesResponse } from '../../api/types';
import { formatByteSize, formatInterval, parseInstant, shortId } from '../../format';
import { finishedAt } from './jobs';

const time = (instant: Instant | undefined) => parseInstant(instant)?.getTime() ?? 0;

/** Finished backup jobs (completed or failed), newest first. */
function finishedBackups(jobs: JobResponse[]): JobResponse[] {
  return jobs
    .filter(
      (job) => job.type === 'backup' && (job.status === 'completed' || job.status === 'failed'),
    )
    .sort((a, b) => time(finishedAt(b)) - time(finishedAt(a)));
}

/** The newest finished backup, succeeded or failed. */
export function lastBackupRun(jobs: JobResponse[]): JobResponse | null {
  return finishedBackups(jobs)[0] ?? null;
}

export function lastSuccessfulBackup(jobs: JobResponse[]): JobResponse | null {
  return finishedBackups(jobs).find((job) => job.status === 'completed') ?? null;
}

const count = (value: unknown): number | null => {
  const number = typeof value === 'string' ? Number(value) : value;
  return typeof number === 'number' && Number.isFinite(number) ? number : null;
};

/** "snapshot 1a2b3c4d · 12 new, 3 changed files · 50 MB added", from what the daemon recorded. */
export function backupResultText(job: JobResponse): string {
  const metadata = job.metadata ?? {};
  const parts: string[] = [];
  if (typeof metadata.snapshot_id === 'string' && metadata.snapshot_id) {
    parts.push(`snapshot ${shortId(metadata.snapshot_id)}`);
  }
  const added = count(metadata.files_new);
  const changed = count(metadata.files_changed);
  if (added !== null || changed !== null) {
    parts.push(`${added ?? 0} new, ${changed ?? 0} changed files`);
  }
  const bytes = count(metadata.data_added);
  if (bytes !== null) parts.push(`${formatByteSize(bytes)} added`);
  return parts.join(' · ');
}

export interface NextRun {
  name: string;
  at: Instant;
}

/** The soonest next run among the enabled backup schedules. */
export function nextScheduledBackup(schedules: SchedulesResponse): NextRun | null {
  let next: NextRun | null = null;
  for (const [name, schedule] of Object.entries(schedules)) {
    if (schedule.enabled !== true || schedule.type !== 'backup') continue;
    if (!parseInstant(schedule.next_run)) continue;
    if (!next || time(schedule.next_run) < time(next.at)) next = { name, at: schedule.next_run! };
  }
  return next;
}

/** Seconds in a schedule interval such as "24h"; null for one the interface cannot read. */
export function intervalMs(interval: string | undefined): number | null {
  const match = /^(\d+)([smh])$/.exec(interval ?? '');
  if (!match) return null;
  const unit = { s: 1_000, m: 60_000, h: 3_600_000 }[match[2] as 's' | 'm' | 'h'];
  return Number(match[1]) * unit;
}

/**
 * Why the user should look at their backups, or null when all is well: the
 * newest backup (followed or scheduled) failed, or an enabled backup schedule
 * went a whole interval without a successful backup.
 */
export function backupWarning(
  jobs: JobResponse[],
  schedules: SchedulesResponse,
  now: number = Date.now(),
): string | null {
  const last = lastBackupRun(jobs);
  const success = lastSuccessfulBackup(jobs);
  const failedSchedule = Object.entries(schedules).find(
    ([, schedule]) =>
      schedule.enabled === true &&
      schedule.type === 'backup' &&
      schedule.last_status === 'failed' &&
      time(schedule.last_run) > time(success ? finishedAt(success) : undefined),
  );
  if (last?.status === 'failed') {
    return `The last backup failed${last.error ? `: ${last.error}` : '.'}`;
  }
  if (failedSchedule) {
    const [name, schedule] = failedSchedule;
    return `The scheduled backup "${name}" failed${schedule.last_error ? `: ${schedule.last_error}` : '.'}`;
  }
  const lastSuccessAt = time(success ? finishedAt(success) : undefined);
  for (const [, schedule] of Object.entries(schedules)) {
    if (schedule.enabled !== true || schedule.type !== 'backup') continue;
    const every = intervalMs(schedule.interval);
    if (every === null) continue;
    // A schedule that never ran has not had its chance yet.
    if (lastSuccessAt === 0 && !parseInstant(schedule.last_run)) continue;
    if (now - lastSuccessAt > every) {
      return lastSuccessAt === 0
        ? 'No backup has succeeded yet.'
        : `No backup has succeeded in the last ${formatInterval(schedule.interval)}.`;
    }
  }
  return null;
}
