import { describe, expect, test } from 'vitest';
import {
  capitalize,
  formatByteSize,
  formatCredits,
  formatDate,
  formatDuration,
  formatElapsed,
  formatInterval,
  formatRelativeTime,
} from '.';

const NOW = Date.parse('2025-06-15T12:00:00Z');
const before = (ms: number) => new Date(NOW - ms).toISOString();
const MIN = 60_000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;

describe('formatByteSize', () => {
  test.each([
    [undefined, undefined, '0 B'],
    [null, undefined, '0 B'],
    [0, undefined, '0 B'],
    [500, undefined, '500 B'],
    [1023, undefined, '1023 B'],
    [1024, undefined, '1 KB'],
    [1536, undefined, '1.5 KB'],
    [1_048_576, undefined, '1 MB'],
    [1_234_567_890, undefined, '1.15 GB'],
    [1_234_567_890, 0, '1 GB'],
    [1_234_567_890, -3, '1 GB'],
    [1_234_567_890, 4, '1.1498 GB'],
    [1024 ** 4, undefined, '1 TB'],
    [1024 ** 5 * 3, undefined, '3 PB'],
    [1024 ** 6, undefined, '1024 PB'],
  ])('%s bytes (decimals %s) -> %s', (bytes, decimals, expected) => {
    expect(formatByteSize(bytes, decimals)).toBe(expected);
  });
});

describe('formatRelativeTime', () => {
  test.each([
    [undefined, 'Never'],
    [null, 'Never'],
    ['0001-01-01T00:00:00Z', 'Never'],
    [before(0), 'Just now'],
    [before(59_000), 'Just now'],
    [before(-HOUR), 'Just now'],
    [before(60_000), '1 minute ago'],
    [before(119_000), '1 minute ago'],
    [before(2 * MIN), '2 minutes ago'],
    [before(59 * MIN), '59 minutes ago'],
    [before(60 * MIN), '1 hour ago'],
    [before(90 * MIN), '1 hour ago'],
    [before(23 * HOUR), '23 hours ago'],
    [before(DAY), '1 day ago'],
    [before(6 * DAY), '6 days ago'],
  ])('%s -> %s', (instant, expected) => {
    expect(formatRelativeTime(instant, NOW)).toBe(expected);
  });

  test('seven days or more give the plain short date', () => {
    const instant = before(7 * DAY);
    expect(formatRelativeTime(instant, NOW)).toBe(new Date(instant).toLocaleDateString());
  });

  test('reads instants with any zone offset', () => {
    expect(formatRelativeTime('2025-06-15T13:55:00+02:00', NOW)).toBe('5 minutes ago');
  });
});

describe('formatDate', () => {
  test.each([
    [undefined, '-'],
    [null, '-'],
    ['', '-'],
    ['not a date', '-'],
    ['0001-01-01T00:00:00Z', '-'],
  ])('%s -> %s', (instant, expected) => {
    expect(formatDate(instant)).toBe(expected);
  });

  test('an instant reads in the local date and time', () => {
    const instant = '2025-06-15T12:00:00Z';
    expect(formatDate(instant)).toBe(new Date(instant).toLocaleString());
  });
});

describe('formatCredits', () => {
  test.each([
    [undefined, '0.00'],
    [null, '0.00'],
    [0, '0.00'],
    [2, '2.00'],
    [0.5, '0.50'],
    [4.567, '4.57'],
    [-1.2, '-1.20'],
    ['3.1', '3.10'],
  ])('%s -> %s', (credits, expected) => {
    expect(formatCredits(credits)).toBe(expected);
  });
});

describe('formatDuration', () => {
  test.each([
    [undefined, '-'],
    [null, '-'],
    [0, '-'],
    [-5, '-'],
    [400, '0s'],
    [59_999, '59s'],
    [60_000, '1m 0s'],
    [61_000, '1m 1s'],
    [3_599_999, '59m 59s'],
    [3_600_000, '1h 0m'],
    [3_660_000, '1h 1m'],
    [90_000_000, '25h 0m'],
  ])('%s ms -> %s', (ms, expected) => {
    expect(formatDuration(ms)).toBe(expected);
  });
});

describe('formatElapsed', () => {
  test.each([
    [undefined, undefined, '-'],
    ['2025-06-15T11:00:00Z', '2025-06-15T11:01:30Z', '1m 30s'],
    ['2025-06-15T11:00:00Z', undefined, '1h 0m'],
    ['2025-06-15T11:00:00Z', '0001-01-01T00:00:00Z', '1h 0m'],
    ['2025-06-15T12:00:00Z', '2025-06-15T11:00:00Z', '-'],
  ])('%s to %s -> %s', (start, end, expected) => {
    expect(formatElapsed(start, end, NOW)).toBe(expected);
  });
});

describe('formatInterval', () => {
  test.each([
    ['1s', '1 second'],
    ['30s', '30 seconds'],
    ['1m', '1 minute'],
    ['90m', '90 minutes'],
    ['0h', '0 hours'],
    ['1h', '1 hour'],
    ['12h', '12 hours'],
    ['24h', '1 day'],
    ['36h', '2 days'],
    ['167h', '7 days'],
    ['168h', '1 week'],
    ['252h', '2 weeks'],
    ['720h', '1 month'],
    ['1000h', '1 month'],
    ['1080h', '2 months'],
    ['7d', '7d'],
    ['1h30m', '1h30m'],
    ['daily', 'daily'],
    [' 24h', ' 24h'],
    ['', ''],
  ])('%s -> %s', (interval, expected) => {
    expect(formatInterval(interval)).toBe(expected);
  });
});

describe('capitalize', () => {
  test.each([
    [undefined, ''],
    ['', ''],
    ['backup', 'Backup'],
    ['in_progress', 'In_progress'],
    ['Already', 'Already'],
  ])('%s -> %s', (text, expected) => {
    expect(capitalize(text)).toBe(expected);
  });
});
