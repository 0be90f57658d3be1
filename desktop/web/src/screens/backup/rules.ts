import type { AccountResponse, JobResponse, PathInfo } from '../../api/types';

/** The paths a backup is started with: those that exist, in list order. */
export function existingPaths(paths: PathInfo[]): string[] {
  return paths.filter((entry) => entry.exists === true).map((entry) => entry.path);
}

/** True when no account is known or it has no credits left. */
export function outOfCredits(account: AccountResponse | null): boolean {
  return !account || !((account.credits_remaining ?? 0) > 0);
}

export interface BackupReadiness {
  paths: PathInfo[];
  account: AccountResponse | null;
  activeJob: JobResponse | null;
  starting: boolean;
}

/** "Start Backup" is offered only with something to back up, credits to pay and nothing running. */
export function canStartBackup({ paths, account, activeJob, starting }: BackupReadiness): boolean {
  return existingPaths(paths).length > 0 && !outOfCredits(account) && !activeJob && !starting;
}

export function pathCountText(count: number): string {
  return `${count} ${count === 1 ? 'path' : 'paths'} configured`;
}
