import type { ReactNode } from 'react';
import { RefreshButton, ScreenTitle } from './ScreenTitle';

/** A screen's page: its title block (with a Refresh button when it can reload) above its sections. */
export function ScreenPage({
  title,
  subtitle,
  onRefresh,
  children,
}: {
  title: string;
  subtitle: ReactNode;
  onRefresh?: () => Promise<void>;
  children?: ReactNode;
}) {
  return (
    <div className="space-y-6">
      <ScreenTitle
        title={title}
        subtitle={subtitle}
        action={onRefresh && <RefreshButton onRefresh={onRefresh} />}
      />
      {children}
    </div>
  );
}
