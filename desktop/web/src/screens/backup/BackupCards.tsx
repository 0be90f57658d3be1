import { Folder, Play } from 'lucide-react';
import type { AccountResponse, PathInfo } from '../../api/types';
import { BusyButton, Card, EmptyState } from '../../components';
import { PathRow } from './PathRow';
import type { PathStateWords } from './PathRow';
import { existingPaths, outOfCredits, pathCountText } from './rules';

const BACKUP_WORDS: PathStateWords = { present: 'Ready', absent: 'Not found' };

/** The backup screen's read-only list of the configured paths (they are edited in Settings). */
export function BackupPathsCard({ paths }: { paths: PathInfo[] }) {
  return (
    <Card title="Backup Paths" subtitle={pathCountText(paths.length)}>
      {paths.length === 0 ? (
        <EmptyState icon={Folder} text="No backup paths configured">
          <p className="text-sm">Add paths in Settings to start backing up</p>
        </EmptyState>
      ) : (
        <ul className="divide-y divide-slate-200 dark:divide-slate-700" aria-label="Backup paths">
          {paths.map((entry) => (
            <PathRow key={entry.path} entry={entry} words={BACKUP_WORDS} />
          ))}
        </ul>
      )}
    </Card>
  );
}

/** The "Start Backup" button, and why it cannot start where that is so. */
export function StartBackupCard({
  paths,
  account,
  ready,
  starting,
  onStart,
}: {
  paths: PathInfo[];
  account: AccountResponse | null;
  ready: boolean;
  starting: boolean;
  onStart: () => void;
}) {
  return (
    <Card>
      <div className="flex flex-wrap items-center justify-between gap-4">
        <div>
          <p className="font-semibold">Start Backup</p>
          <p className="text-sm text-slate-500 dark:text-slate-400">
            Back up all configured paths to the server
          </p>
        </div>
        <BusyButton
          className="btn-primary"
          busy={starting}
          busyText="Starting..."
          icon={<Play className="h-4 w-4" aria-hidden="true" />}
          onClick={onStart}
          disabled={!ready}
        >
          Start Backup
        </BusyButton>
      </div>
      {existingPaths(paths).length === 0 && (
        <p className="mt-3 text-sm text-yellow-700 dark:text-yellow-400">
          ⚠️ No valid backup paths. Add paths in Settings.
        </p>
      )}
      {outOfCredits(account) && (
        <p className="mt-3 text-sm text-yellow-700 dark:text-yellow-400">
          ⚠️ No credits remaining. Add credits in Account.
        </p>
      )}
    </Card>
  );
}
