/** Marks a value that a demo daemon makes up rather than measures. */
export function SimulatedBadge() {
  return (
    <span
      className="inline-flex items-center rounded-full border border-amber-300 bg-amber-50 px-2 py-0.5 text-xs font-medium text-amber-900 dark:border-amber-700 dark:bg-amber-950/50 dark:text-amber-200"
      data-simulated-badge
    >
      simulated
    </span>
  );
}
