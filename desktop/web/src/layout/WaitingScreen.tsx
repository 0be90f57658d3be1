/** Shown until the daemon has answered a health check for the first time. */
export function WaitingScreen() {
  return (
    <main className="flex min-h-screen items-center justify-center bg-slate-50 p-6 dark:bg-slate-900">
      <div className="flex flex-col items-center text-center" role="status" aria-live="polite">
        <div className="h-12 w-12 animate-spin rounded-full border-4 border-primary-200 border-t-primary-600 dark:border-primary-700/40 dark:border-t-primary-400" />
        <h1 className="mt-4 font-medium text-slate-700 dark:text-slate-200">
          Establishing a private, secure connection…
        </h1>
        <p className="mt-2 max-w-md text-sm text-slate-600 dark:text-slate-400">
          Quillmoor routes your connection through the Tor network, so no one — not even us — can
          see who you are or what you back up. Building those anonymous, encrypted circuits takes a
          little longer than an ordinary connection, especially on first launch (up to a minute).
          The wait is the privacy working for you.
        </p>
      </div>
    </main>
  );
}
