import type { ModeResponse, RetentionResponse } from '../../api/types';
import { Alert, Card } from '../../components';

const PERIODS: Array<[keyof RetentionResponse, string, string]> = [
  ['keep_within_daily', 'Daily', '7 days'],
  ['keep_within_weekly', 'Weekly', '4 weeks'],
  ['keep_within_monthly', 'Monthly', '6 months'],
  ['keep_within_yearly', 'Yearly', '2 years'],
];

/** How long backups are kept; read only here. */
export function RetentionCard({
  retention,
  mode,
}: {
  retention: RetentionResponse | null;
  mode?: ModeResponse | null;
}) {
  return (
    <Card title="Retention Policy" subtitle="How long backups are kept">
      <Alert type="info">
        {mode?.mode === 'advanced'
          ? 'In Advanced Mode, prune runs (scheduled or started by you) keep backups by this policy.'
          : 'In Simple Mode, retention is managed automatically. Upgrade to Advanced Mode to customize.'}
      </Alert>
      {retention && (
        <dl className="mt-4 grid grid-cols-2 gap-4">
          {PERIODS.map(([key, label, fallback]) => (
            <div key={key} className="rounded-lg bg-slate-50 p-3 dark:bg-slate-900/60">
              <dt className="text-xs text-slate-500 dark:text-slate-400">{label}</dt>
              <dd className="font-medium">{retention[key] || fallback}</dd>
            </div>
          ))}
        </dl>
      )}
    </Card>
  );
}
