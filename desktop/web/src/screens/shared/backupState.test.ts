import { describe, expect, test } from 'vitest';
import type { JobResponse, SchedulesResponse } from '../../api/types';
import {
  backupResultText,
  backupWarning,
  lastBackupRun,
  lastSuccessfulBackup,
  nextScheduledBackup,
} from './backupState';
import { featureName, isSimulated, repositoryKindText, simulationOf } from './simulation';

const NOW = Date.parse('2026-12-17T12:00:00Z');
const hoursAgo = (hours: number) => new Date(NOW - hours * 3_600_000).toISOString();

const backup = (id: string, status: string, hours: number, extra: Partial<JobResponse> = {}) => ({
  id,
  type: 'backup',
  status,
  completed_at: hoursAgo(hours),
  ...extra,
});

const daily = (extra = {}): SchedulesResponse => ({
  nightly: { type: 'backup', interval: '24h', enabled: true, last_run: hoursAgo(2), ...extra },
});

describe('backup state', () => {
  const jobs: JobResponse[] = [
    backup('old-ok', 'completed', 30),
    backup('restore', 'failed', 1, { type: 'restore' }),
    backup('new-fail', 'failed', 2, { error: 'folder /data moved away' }),
    backup('mid-ok', 'completed', 5),
    backup('running', 'running', 0),
  ];

  test('the last run and the last success are the newest of their kind', () => {
    expect(lastBackupRun(jobs)?.id).toBe('new-fail');
    expect(lastSuccessfulBackup(jobs)?.id).toBe('mid-ok');
    expect(lastBackupRun([])).toBeNull();
  });

  test.each([
    [
      { snapshot_id: 'a1b2c3d4e5f6', files_new: 12, files_changed: 3, data_added: 52_428_800 },
      'snapshot a1b2c3d4 · 12 new, 3 changed files · 50 MB added',
    ],
    [{ files_new: 0 }, '0 new, 0 changed files'],
    [{}, ''],
  ])('result of %o reads %j', (metadata, text) => {
    expect(backupResultText({ id: 'x', metadata })).toBe(text);
  });

  test('the next run is the soonest enabled backup schedule', () => {
    const schedules: SchedulesResponse = {
      later: { type: 'backup', enabled: true, next_run: hoursAgo(-10) },
      sooner: { type: 'backup', enabled: true, next_run: hoursAgo(-2) },
      off: { type: 'backup', enabled: false, next_run: hoursAgo(-1) },
      prune: { type: 'prune', enabled: true, next_run: hoursAgo(-1) },
    };
    expect(nextScheduledBackup(schedules)).toEqual({ name: 'sooner', at: hoursAgo(-2) });
    expect(nextScheduledBackup({})).toBeNull();
  });

  test.each<[string, JobResponse[], SchedulesResponse, string | null]>([
    ['all fine', [backup('a', 'completed', 3)], daily(), null],
    [
      'the last backup failed',
      [backup('a', 'failed', 1, { error: 'disk full' }), backup('b', 'completed', 3)],
      {},
      'The last backup failed: disk full',
    ],
    [
      'a failed schedule after the last success',
      [backup('b', 'completed', 3)],
      daily({ last_status: 'failed', last_error: 'path gone', last_run: hoursAgo(1) }),
      'The scheduled backup "nightly" failed: path gone',
    ],
    [
      'a failure older than the last success',
      [backup('b', 'completed', 1)],
      daily({ last_status: 'failed', last_run: hoursAgo(3) }),
      null,
    ],
    [
      'no success within the interval',
      [backup('b', 'completed', 30)],
      daily(),
      'No backup has succeeded in the last 1 day.',
    ],
    ['a schedule that ran without any success', [], daily(), 'No backup has succeeded yet.'],
    ['a schedule that never ran', [], daily({ last_run: undefined }), null],
    ['a disabled schedule', [backup('b', 'completed', 300)], daily({ enabled: false }), null],
  ])('%s', (_name, jobList, schedules, warning) => {
    expect(backupWarning(jobList, schedules, NOW)).toBe(warning);
  });
});

describe('simulation', () => {
  const demo = {
    simulation: { enabled: true, simulated: ['tor', 'payments'], note: 'demo' },
    repository: { kind: 'local', location: '/home/u/.local/share/stashwick/repo' },
  };

  test('a daemon that simulates names what and where the backups really are', () => {
    expect(simulationOf(demo)).toEqual({
      simulated: ['tor', 'payments'],
      note: 'demo',
      location: '/home/u/.local/share/stashwick/repo',
    });
    expect(isSimulated(demo, 'tor')).toBe(true);
    expect(isSimulated(demo, 'server')).toBe(false);
    expect(featureName('payments')).toBe('Payments and credits');
  });

  test.each([
    [{}, null],
    [{ simulation: { enabled: false, simulated: ['tor'] } }, null],
  ])('%o simulates nothing', (status, expected) => {
    expect(simulationOf(status)).toBe(expected);
    expect(isSimulated(status, 'tor')).toBe(false);
  });

  test.each([
    ['local', 'Local folder'],
    ['rest', 'REST server'],
    ['sftp', 'SFTP server'],
    ['webdav', 'webdav'],
    [undefined, null],
  ])('repository kind %s reads %s', (kind, text) => {
    expect(repositoryKindText({ repository: { kind } })).toBe(text);
  });
});
