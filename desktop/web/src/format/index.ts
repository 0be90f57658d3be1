// Formatting rules shared by every screen, so sizes, times and intervals read the
// same everywhere. All pure; "absent" means undefined or null.

type Maybe<T> = T | null | undefined;

const BYTE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB', 'PB'];

export function formatByteSize(bytes: Maybe<number>, decimals = 2): string {
  if (!bytes) return '0 B';
  // Compare against powers of 1024 rather than taking a logarithm, which lands
  // just below whole exponents for exact powers (1 TB would read "1024 GB").
  let exponent = 0;
  while (exponent < BYTE_UNITS.length - 1 && Math.abs(bytes) >= 1024 ** (exponent + 1)) exponent++;
  const places = Math.max(0, Math.floor(decimals));
  const value = parseFloat((bytes / 1024 ** exponent).toFixed(places));
  return `${value} ${BYTE_UNITS[exponent]}`;
}

// The daemon writes an unset time as Go's zero instant; it means "no time".
const ZERO_INSTANT_YEAR = 1;

/** Parses an ISO 8601 instant; absent, unreadable and zero instants give null. */
export function parseInstant(instant: Maybe<string | Date>): Date | null {
  if (instant === null || instant === undefined || instant === '') return null;
  const date = instant instanceof Date ? instant : new Date(instant);
  if (Number.isNaN(date.getTime()) || date.getUTCFullYear() <= ZERO_INSTANT_YEAR) return null;
  return date;
}

function plural(count: number, unit: string): string {
  return `${count} ${unit}${count === 1 ? '' : 's'}`;
}

export function formatRelativeTime(
  instant: Maybe<string | Date>,
  now: number = Date.now(),
): string {
  const date = parseInstant(instant);
  if (!date) return 'Never';
  const seconds = Math.floor((now - date.getTime()) / 1000);
  const minutes = Math.floor(seconds / 60);
  const hours = Math.floor(minutes / 60);
  const days = Math.floor(hours / 24);
  if (seconds < 60) return 'Just now';
  if (minutes < 60) return `${plural(minutes, 'minute')} ago`;
  if (hours < 24) return `${plural(hours, 'hour')} ago`;
  if (days < 7) return `${plural(days, 'day')} ago`;
  return date.toLocaleDateString();
}

export function formatDate(instant: Maybe<string | Date>): string {
  const date = parseInstant(instant);
  return date ? date.toLocaleString() : '-';
}

export function formatCredits(credits: Maybe<number | string>): string {
  if (credits === null || credits === undefined || credits === '') return '0.00';
  const value = Number(credits);
  return Number.isFinite(value) ? value.toFixed(2) : '0.00';
}

export function formatDuration(milliseconds: Maybe<number>): string {
  if (!milliseconds || !(milliseconds > 0)) return '-';
  const totalSeconds = Math.floor(milliseconds / 1000);
  if (totalSeconds < 60) return `${totalSeconds}s`;
  const totalMinutes = Math.floor(totalSeconds / 60);
  if (totalMinutes < 60) return `${totalMinutes}m ${totalSeconds % 60}s`;
  return `${Math.floor(totalMinutes / 60)}h ${totalMinutes % 60}m`;
}

export function formatElapsed(
  start: Maybe<string | Date>,
  end?: Maybe<string | Date>,
  now: number = Date.now(),
): string {
  const startDate = parseInstant(start);
  if (!startDate) return '-';
  const endDate = parseInstant(end);
  return formatDuration((endDate ? endDate.getTime() : now) - startDate.getTime());
}

const HOURS_PER = [
  [720, 'month'],
  [168, 'week'],
  [24, 'day'],
] as const;

/** Schedule intervals such as "24h"; anything else is shown as typed. */
export function formatInterval(interval: Maybe<string>): string {
  if (!interval) return '';
  const match = /^(\d+)([smh])$/.exec(interval);
  if (!match) return interval;
  const count = Number(match[1]);
  switch (match[2]) {
    case 's':
      return plural(count, 'second');
    case 'm':
      return plural(count, 'minute');
    default:
      for (const [hours, unit] of HOURS_PER) {
        if (count >= hours) return plural(Math.round(count / hours), unit);
      }
      return plural(count, 'hour');
  }
}

export function capitalize(text: Maybe<string>): string {
  if (!text) return '';
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/** Identifiers of snapshots and jobs are shown by their first eight characters. */
export function shortId(id: Maybe<string>): string {
  return (id ?? '').slice(0, 8);
}
