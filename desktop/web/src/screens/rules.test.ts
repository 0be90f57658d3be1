import { describe, expect, test } from 'vitest';
import type { JobResponse, PathInfo } from '../api/types';
import { creditsFromInput, dollarsFor, litecoinAmount } from './account/payment';
import { canStartBackup, existingPaths, pathCountText } from './backup/rules';
import { emptyListText, jobTimingText, scheduleText, statusQuery } from './jobs/rules';
import { restoreRequest, snapshotCountText } from './restore/rules';
import {
  canCreateSchedule,
  modeDescription,
  patternsFromText,
  scheduleToast,
  switchTarget,
} from './settings/rules';
import { activeJobOfType, activeJobs, recentJobs } from './shared/jobs';

const NOW = Date.parse('2025-06-01T12:00:00Z');
const minutesAgo = (minutes: number) => new Date(NOW - minutes * 60_000).toISOString();
/** How the daemon sends a time it never set. */
const ZERO = '0001-01-01T00:00:00Z';

describe('backup readiness', () => {
  const home: PathInfo = { path: '/home/a', exists: true };
  const gone: PathInfo = { path: '/gone', exists: false };
  const docs: PathInfo = { path: '/docs', exists: true };
  const funded = { credits_remaining: 0.01 };
  const job: JobResponse = { id: 'j1', status: 'running' };

  test.each([
    ['existing path, credits, idle', [home], funded, null, false, true],
    ['only missing paths', [gone], funded, null, false, false],
    ['no paths', [], funded, null, false, false],
    ['no account known', [home], null, null, false, false],
    ['credits exactly 0', [home], { credits_remaining: 0 }, null, false, false],
    ['negative credits', [home], { credits_remaining: -2 }, null, false, false],
    ['account without credits member', [home], {}, null, false, false],
    ['a backup already followed', [home], funded, job, false, false],
    ['a start running', [home], funded, null, true, false],
  ])('%s → %s', (_case, paths, account, activeJob, starting, ready) => {
    expect(canStartBackup({ paths, account, activeJob, starting })).toBe(ready);
  });

  test('a backup is started with the existing paths in list order', () => {
    expect(existingPaths([home, gone, docs])).toEqual(['/home/a', '/docs']);
  });

  test.each([
    [0, '0 paths configured'],
    [1, '1 path configured'],
    [2, '2 paths configured'],
  ])('%i paths read "%s"', (count, text) => expect(pathCountText(count)).toBe(text));
});

describe('restore start guard', () => {
  const snapshot = { id: 'a1b2c3d4e5f6' };
  test.each([
    [null, '/restore', null],
    [snapshot, '', null],
    [snapshot, '   \t ', null],
    [
      snapshot,
      '  /home/me/restored  ',
      { snapshotId: 'a1b2c3d4e5f6', target: '/home/me/restored' },
    ],
  ])('snapshot %o with target %j sends %o', (chosen, target, request) => {
    expect(restoreRequest(chosen, target)).toEqual(request);
  });

  test.each([
    [0, 'Browse your backup history (0 snapshots)'],
    [1, 'Browse your backup history (1 snapshot)'],
    [12, 'Browse your backup history (12 snapshots)'],
  ])('%i snapshots', (count, text) => expect(snapshotCountText(count)).toBe(text));
});

describe('job lists', () => {
  const job = (id: string, status: string, type = 'backup'): JobResponse => ({ id, status, type });

  test('active and recent jobs keep the daemon order; cancelled jobs are in neither', () => {
    const finished = Array.from({ length: 12 }, (_, i) =>
      job(`f${i}`, i % 3 === 0 ? 'failed' : 'completed'),
    );
    const jobs = [
      job('c1', 'cancelled'),
      job('r1', 'running'),
      ...finished.slice(0, 6),
      job('p1', 'pending', 'restore'),
      ...finished.slice(6),
    ];
    expect(activeJobs(jobs).map((j) => j.id)).toEqual(['r1', 'p1']);
    expect(recentJobs(jobs).map((j) => j.id)).toEqual(['f0', 'f1', 'f2', 'f3', 'f4']);
  });

  test.each<[Record<string, unknown> | undefined, string | null]>([
    [{ schedule: 'nightly', trigger: 'schedule' }, 'Scheduled · nightly'],
    [{ schedule: 'weekly prune' }, 'Scheduled · weekly prune'],
    [{ schedule: 'nightly', trigger: 'manual' }, 'Run now · nightly'],
    [{ schedule: '' }, null],
    [{ snapshot_id: 'abc' }, null],
    [undefined, null],
  ])('schedule of a job with metadata %o -> %s', (metadata, text) => {
    expect(scheduleText({ id: 'j', type: 'prune', status: 'completed', metadata })).toBe(text);
  });

  test('a screen picks up the first running or pending job of its own type', () => {
    const jobs = [job('b1', 'completed'), job('r1', 'running', 'restore'), job('b2', 'pending')];
    expect(activeJobOfType(jobs, 'backup')?.id).toBe('b2');
    expect(activeJobOfType(jobs, 'restore')?.id).toBe('r1');
    expect(activeJobOfType([job('b1', 'failed')], 'backup')).toBeNull();
  });

  test.each([
    ['all', undefined, 'No jobs yet. Backups, restores and maintenance runs will be listed here.'],
    ['pending', 'pending', 'No pending jobs found.'],
    ['failed', 'failed', 'No failed jobs found.'],
  ] as const)('filter %s asks for %s and reads "%s" when empty', (filter, query, empty) => {
    expect(statusQuery(filter)).toBe(query);
    expect(emptyListText(filter)).toBe(empty);
  });

  test.each([
    [
      'running with a start',
      { status: 'running', started_at: minutesAgo(5), created_at: minutesAgo(9) },
      'Started 5 minutes ago',
    ],
    [
      'pending without a start',
      { status: 'pending', created_at: minutesAgo(2) },
      'Started 2 minutes ago',
    ],
    [
      'finished',
      { status: 'completed', started_at: minutesAgo(70), completed_at: minutesAgo(60) },
      'Finished 1 hour ago · Duration: 10m 0s',
    ],
    [
      'finished without a completion time',
      { status: 'failed', created_at: minutesAgo(3), started_at: minutesAgo(3) },
      'Created 3 minutes ago',
    ],
    [
      'running with an unset start (the zero instant)',
      { status: 'running', started_at: ZERO, created_at: minutesAgo(4) },
      'Started 4 minutes ago',
    ],
    [
      'finished with an unset completion time',
      { status: 'completed', completed_at: ZERO, created_at: minutesAgo(8) },
      'Created 8 minutes ago',
    ],
  ])('%s: "%s"', (_case, fields, text) => {
    expect(jobTimingText({ id: 'j', ...fields }, NOW)).toBe(text);
  });
});

describe('credit purchase', () => {
  test.each([
    ['1', 'xmr', 1],
    ['0', 'xmr', 1],
    ['', 'xmr', 1],
    ['  ', 'ltc', 1],
    ['2.7', 'xmr', 2],
    ['-4', 'ltc', 1],
    ['abc', 'xmr', 1],
    ['1', 'card', 2],
    ['', 'card', 2],
    ['7', 'card', 7],
    ['250', 'xmr', 250],
  ] as const)('typed %j with %s gives %i credits', (typed, method, credits) => {
    expect(creditsFromInput(typed, method)).toBe(credits);
  });

  test.each([
    [1, '9.99'],
    [2, '19.98'],
    [3, '29.97'],
    [4.5, '44.96'],
    [1.5, '14.99'],
    [0, '0.00'],
  ])('%i credits cost $%s', (credits, dollars) => expect(dollarsFor(credits)).toBe(dollars));

  test.each([
    ['the expected amount exactly as sent', { expected_amount_ltc: '0.12345' }, 3, '0.12345'],
    ['a numeric expected amount', { expected_amount_ltc: 0.5 }, 3, '0.5'],
    [
      'computed from rate and price texts',
      { ltc_zar_rate_locked: '1000', credit_price_zar: '200' },
      3,
      '0.60000000',
    ],
    [
      'computed from numbers',
      { ltc_zar_rate_locked: 1250, credit_price_zar: 180 },
      1,
      '0.14400000',
    ],
    ['a rate of 0', { ltc_zar_rate_locked: '0', credit_price_zar: '200' }, 3, '0'],
    ['no rate', { credit_price_zar: '200' }, 3, '0'],
    ['an unreadable price', { ltc_zar_rate_locked: '1000', credit_price_zar: 'n/a' }, 3, '0'],
  ])('Litecoin amount: %s', (_case, intent, credits, amount) => {
    expect(litecoinAmount(intent, credits)).toBe(amount);
  });
});

describe('settings', () => {
  test('patterns are trimmed lines without blanks, in order', () => {
    expect(patternsFromText('  *.tmp  \n\ncache/**\r\n   \n')).toEqual(['*.tmp', 'cache/**']);
    expect(patternsFromText('')).toEqual([]);
  });

  test.each([
    ['nightly', '24h', true],
    ['  ', '24h', false],
    ['nightly', ' ', false],
    ['nightly', 'every day', true],
  ])('a schedule named %j every %j can be created: %s', (name, interval, allowed) => {
    expect(canCreateSchedule(name, interval)).toBe(allowed);
  });

  test('the mode switch goes to the other mode; anything but advanced counts as simple', () => {
    expect(switchTarget({ mode: 'advanced' })).toBe('simple');
    expect(switchTarget({ mode: 'simple' })).toBe('advanced');
    expect(switchTarget(null)).toBe('advanced');
  });

  test.each([
    [{ mode: 'advanced', description: '' }, 'Full control over backup operations'],
    [{ mode: 'simple' }, 'Automatic retention and simplified interface'],
    [null, 'Automatic retention and simplified interface'],
    [{ mode: 'advanced', description: 'Yours to run' }, 'Yours to run'],
  ])('mode %o is described as "%s"', (mode, text) => expect(modeDescription(mode)).toBe(text));

  test('schedule toasts quote the name', () => {
    expect(scheduleToast('nightly run', 'disabled')).toBe('Schedule "nightly run" disabled');
  });
});
