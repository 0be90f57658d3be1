import type { ReactNode } from 'react';

/** A small grey label beside or under a title: a tag, a schedule's name. */
export function Chip({ children }: { children: ReactNode }) {
  return (
    <span className="rounded bg-slate-100 px-2 py-0.5 text-xs text-slate-700 dark:bg-slate-700 dark:text-slate-300">
      {children}
    </span>
  );
}
