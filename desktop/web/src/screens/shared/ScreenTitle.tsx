import { useState } from 'react';
import type { ReactNode } from 'react';
import { RefreshCw } from 'lucide-react';
import { cx } from '../../components/cx';

/** The title block at the top of a screen, with an optional control at the right. */
export function ScreenTitle({
  title,
  subtitle,
  action,
}: {
  title: string;
  subtitle: ReactNode;
  action?: ReactNode;
}) {
  return (
    <div className="flex flex-wrap items-start justify-between gap-4">
      <div>
        <h1 className="text-2xl font-bold">{title}</h1>
        <p className="text-slate-500 dark:text-slate-400">{subtitle}</p>
      </div>
      {action}
    </div>
  );
}

/** The secondary "Refresh" button: runs `onRefresh`, its arrows spinning (and it disabled) meanwhile. */
export function RefreshButton({ onRefresh }: { onRefresh: () => Promise<void> }) {
  const [busy, setBusy] = useState(false);
  const refresh = async () => {
    setBusy(true);
    try {
      await onRefresh();
    } finally {
      setBusy(false);
    }
  };
  return (
    <button type="button" className="btn-secondary" onClick={refresh} disabled={busy}>
      <RefreshCw className={cx('h-4 w-4', busy && 'animate-spin')} aria-hidden="true" />
      Refresh
    </button>
  );
}
