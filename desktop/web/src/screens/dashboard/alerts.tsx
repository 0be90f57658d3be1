import { Link } from 'react-router-dom';
import type { AccountResponse } from '../../api/types';
import { Alert } from '../../components';

/** Below this many credits the dashboard warns that backups will stop. */
const LOW_CREDITS = 1;

export function NotConnectedAlert({ connected }: { connected: boolean }) {
  if (connected) return null;
  return (
    <Alert type="error" title="Backend Not Connected">
      Cannot connect to the backup backend. Make sure the daemon is running.
    </Alert>
  );
}

/** The daemon's word that the account's repository is missing or not the recorded one. */
export function RepositoryErrorAlert({ error }: { error: string | null }) {
  if (!error) return null;
  return (
    <Alert type="error" title="Backup Repository Not Available">
      <p className="break-words">{error}</p>
      <p className="mt-1">
        Backups and restores fail until it is back. To use another repository, choose it in{' '}
        <Link to="/settings" className="font-medium underline">
          Settings
        </Link>
        .
      </p>
    </Alert>
  );
}

export function LowCreditsAlert({ account }: { account: AccountResponse | null }) {
  const low = account !== null && (account.credits_remaining ?? 0) < LOW_CREDITS;
  if (!low) return null;
  return (
    <Alert type="warning" title="Low Credits">
      <p>You have less than 1 credit remaining. Add credits to continue backing up.</p>
      <Link to="/account" className="mt-1 inline-block font-medium underline">
        View payment options →
      </Link>
    </Alert>
  );
}
