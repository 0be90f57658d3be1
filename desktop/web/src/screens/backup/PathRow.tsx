import type { ReactNode } from 'react';
import { CircleCheck, CircleExclamationPoint, Folder } from 'lucide-react';
import type { PathInfo } from '../../api/types';
import { cx } from '../../components/cx';

/** How a list names a path's state: the backup screen says "Ready"/"Not found", settings "Valid"/"Missing". */
export interface PathStateWords {
  present: string;
  absent: string;
}

/**
 * One configured backup path in a list: the folder, its name, an access error
 * (or, with `showKind`, whether it is a directory or a file), its state, and
 * the list's own control at the end.
 */
export function PathRow({
  entry,
  words,
  showKind = false,
  children,
}: {
  entry: PathInfo;
  words: PathStateWords;
  showKind?: boolean;
  children?: ReactNode;
}) {
  return (
    <li className="flex items-center gap-3 py-3 first:pt-0 last:pb-0">
      <Folder
        className={cx('h-5 w-5 shrink-0', entry.exists ? 'text-primary-600' : 'text-slate-400')}
        aria-hidden="true"
      />
      <div className="min-w-0 flex-1">
        <p className="truncate font-mono text-sm" title={entry.path}>
          {entry.path}
        </p>
        {entry.access_error ? (
          <p className="text-xs text-red-600 dark:text-red-400">{entry.access_error}</p>
        ) : showKind && entry.exists ? (
          <p className="text-xs text-slate-500 dark:text-slate-400">
            {entry.is_dir ? 'Directory' : 'File'}
          </p>
        ) : null}
      </div>
      <PathState entry={entry} words={words} />
      {children}
    </li>
  );
}

function PathState({ entry, words }: { entry: PathInfo; words: PathStateWords }) {
  const [tone, Icon, text] =
    entry.exists && entry.access_error
      ? ['text-red-700 dark:text-red-400', CircleExclamationPoint, 'Not readable']
      : entry.exists
        ? ['text-green-700 dark:text-green-400', CircleCheck, words.present]
        : ['text-red-600 dark:text-red-400', CircleExclamationPoint, words.absent];
  return (
    <span className={cx('flex items-center gap-1 text-sm', tone)}>
      <Icon className="h-4 w-4" aria-hidden="true" />
      {text}
    </span>
  );
}
