import { cx } from '../../components/cx';
import type { JobFilter } from './rules';
import { JOB_FILTERS } from './rules';

/** The row of status filters above the list; the chosen one is pressed. */
export function JobFilterBar({
  filter,
  onChoose,
}: {
  filter: JobFilter;
  onChoose: (filter: JobFilter) => void;
}) {
  return (
    <div className="flex flex-wrap gap-2" role="group" aria-label="Filter jobs by status">
      {JOB_FILTERS.map(([value, label]) => (
        <button
          key={value}
          type="button"
          aria-pressed={filter === value}
          onClick={() => onChoose(value)}
          className={cx(
            'rounded-full px-4 py-1.5 text-sm font-medium transition-colors',
            filter === value
              ? 'bg-primary-600 text-white'
              : 'bg-slate-100 text-slate-700 hover:bg-slate-200 dark:bg-slate-700 dark:text-slate-200 dark:hover:bg-slate-600',
          )}
        >
          {label}
        </button>
      ))}
    </div>
  );
}
