import type { StatusResponse } from '../../api/types';

/** What a demo daemon says it simulates, or null for a daemon that simulates nothing. */
export interface Simulation {
  simulated: string[];
  note: string;
  location: string;
}

export function simulationOf(status: StatusResponse | null | undefined): Simulation | null {
  if (status?.simulation?.enabled !== true) return null;
  return {
    simulated: status.simulation.simulated ?? [],
    note: status.simulation.note ?? '',
    location: status.repository?.location ?? '',
  };
}

/** True when the daemon simulates the named feature ("tor", "server", "payments", …). */
export function isSimulated(status: StatusResponse | null | undefined, feature: string): boolean {
  return simulationOf(status)?.simulated.includes(feature) ?? false;
}

const FEATURE_NAMES: Record<string, string> = {
  tor: 'Tor network',
  server: 'Backup server',
  payments: 'Payments and credits',
  credentials: 'Storage credentials',
  updates: 'Updates',
};

export function featureName(feature: string): string {
  return FEATURE_NAMES[feature] ?? feature;
}

const REPOSITORY_KINDS: Record<string, string> = {
  local: 'Local folder',
  rest: 'REST server',
  sftp: 'SFTP server',
  s3: 'S3 storage',
  other: 'Other storage',
};

/** The repository kind the daemon reports, in words; null when it reports none. */
export function repositoryKindText(status: StatusResponse | null | undefined): string | null {
  const kind = status?.repository?.kind;
  if (!kind) return null;
  return REPOSITORY_KINDS[kind] ?? kind;
}
