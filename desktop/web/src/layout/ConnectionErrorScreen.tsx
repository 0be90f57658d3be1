import { CircleExclamationPoint, RefreshCw, WifiOff } from 'lucide-react';

export interface ConnectionErrorScreenProps {
  message: string;
  onRetry: () => void;
  /** True while Retry waits for the daemon the desktop program starts again. */
  retrying?: boolean;
}

/**
 * Shown when the daemon stops answering after it has answered once, or when it
 * never answered and the shell reports its end or the promised minute ran out.
 */
export function ConnectionErrorScreen({
  message,
  onRetry,
  retrying = false,
}: ConnectionErrorScreenProps) {
  return (
    <main className="flex min-h-screen items-center justify-center bg-slate-50 p-6 dark:bg-slate-900">
      <div className="card w-full max-w-md p-8 text-center shadow-lg">
        <div className="mx-auto flex h-16 w-16 items-center justify-center rounded-full bg-red-100 dark:bg-red-900/40">
          <WifiOff className="h-8 w-8 text-red-600 dark:text-red-400" aria-hidden="true" />
        </div>
        <h1 className="mt-4 text-xl font-semibold">Connection Error</h1>
        <p className="mt-2 text-slate-600 dark:text-slate-300" role="alert">
          {message}
        </p>
        <div className="mt-6 rounded-lg bg-slate-50 p-4 text-left dark:bg-slate-900/60">
          <p className="flex items-center gap-2 text-sm font-medium text-slate-700 dark:text-slate-200">
            <CircleExclamationPoint className="h-4 w-4" aria-hidden="true" />
            Please check:
          </p>
          <ul className="mt-2 list-disc space-y-1 pl-6 text-sm text-slate-600 dark:text-slate-400">
            <li>The backend daemon is running</li>
            <li>Your network connection is active</li>
            <li>No firewall is blocking port 62774</li>
          </ul>
        </div>
        <button
          type="button"
          className="btn-primary mt-6 w-full"
          onClick={onRetry}
          disabled={retrying}
        >
          <RefreshCw className={retrying ? 'h-4 w-4 animate-spin' : 'h-4 w-4'} aria-hidden="true" />
          {retrying ? 'Starting the daemon…' : 'Retry Connection'}
        </button>
      </div>
    </main>
  );
}
