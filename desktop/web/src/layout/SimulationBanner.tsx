import { FlaskConical } from 'lucide-react';
import { Link } from 'react-router-dom';
import { useBackend } from '../state/BackendProvider';
import { simulationOf } from '../screens/shared/simulation';

/**
 * A quiet strip that stays while the daemon simulates the hosted service, so
 * that no simulated Tor circuit, server or balance passes for a real one. It
 * cannot be dismissed: it is a fact about the daemon, not a notice.
 */
export function SimulationBanner() {
  const { status } = useBackend();
  const simulation = simulationOf(status);
  if (!simulation) return null;
  return (
    <div
      className="mb-6 flex flex-wrap items-center gap-x-3 gap-y-1 rounded-lg border border-slate-300 bg-white px-4 py-2 text-sm text-slate-700 dark:border-slate-600 dark:bg-slate-800 dark:text-slate-200"
      role="note"
      aria-label="Demo daemon"
      data-banner="simulation"
    >
      <FlaskConical
        className="h-4 w-4 shrink-0 text-amber-700 dark:text-amber-300"
        aria-hidden="true"
      />
      <p className="min-w-0 flex-1">
        <strong className="font-semibold">Demo daemon:</strong> network features are simulated —
        backups are real
        {simulation.location ? (
          <>
            , stored in <span className="font-mono break-all">{simulation.location}</span>
          </>
        ) : null}
        .
      </p>
      <Link
        to="/demo"
        className="font-medium text-primary-700 underline hover:text-primary-800 dark:text-primary-300 dark:hover:text-primary-200"
      >
        What is simulated?
      </Link>
    </div>
  );
}
