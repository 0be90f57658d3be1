import type { ReactNode } from 'react';
import type { LucideIcon } from 'lucide-react';
import { Card } from './Card';

/** What a card's list shows while it is empty: an icon, a line, and a hint or action under it. */
export function EmptyState({
  icon: Icon,
  text,
  children,
}: {
  icon: LucideIcon;
  text: string;
  children?: ReactNode;
}) {
  return (
    <div className="py-6 text-center text-slate-500 dark:text-slate-400">
      <Icon className="mx-auto mb-2 h-8 w-8 text-slate-400" aria-hidden="true" />
      <p>{text}</p>
      {children}
    </div>
  );
}

/** The link-like button under an empty list that adds its first entry. */
export function EmptyStateAction({ onClick, children }: { onClick: () => void; children: string }) {
  return (
    <button
      type="button"
      className="mt-2 text-sm font-medium text-primary-600 hover:text-primary-700 dark:text-primary-300 dark:hover:text-primary-200"
      onClick={onClick}
    >
      {children}
    </button>
  );
}

/** What a screen shows instead of its list while there is nothing in it: a card with a large icon. */
export function EmptyCard({
  icon: Icon,
  title,
  children,
}: {
  icon: LucideIcon;
  title: string;
  children: ReactNode;
}) {
  return (
    <Card>
      <div className="py-8 text-center">
        <Icon
          className="mx-auto mb-4 h-16 w-16 text-slate-300 dark:text-slate-600"
          aria-hidden="true"
        />
        <p className="text-lg font-medium">{title}</p>
        <p className="mx-auto mt-1 max-w-sm text-slate-500 dark:text-slate-400">{children}</p>
      </div>
    </Card>
  );
}
