import type { ReactNode } from 'react';
import { Link } from 'react-router-dom';
import {
  ChevronRight,
  CreditCard,
  Database,
  Download,
  HardDrive,
  Shield,
  Upload,
  Wifi,
  WifiOff,
} from 'lucide-react';
import type { CredentialsResponse } from '../../api/types';
import { SimulatedBadge } from '../../components';
import { cx } from '../../components/cx';
import { capitalize, formatByteSize, formatCredits } from '../../format';
import { useBackend } from '../../state/BackendProvider';
import { isSimulated, repositoryKindText } from '../shared/simulation';

const TONES = {
  green: 'bg-green-100 text-green-600 dark:bg-green-900/40 dark:text-green-400',
  red: 'bg-red-100 text-red-600 dark:bg-red-900/40 dark:text-red-400',
  primary: 'bg-primary-100 text-primary-600 dark:bg-primary-700/30 dark:text-primary-300',
  accent: 'bg-accent-100 text-accent-600 dark:bg-accent-600/20 dark:text-accent-500',
  grey: 'bg-slate-100 text-slate-600 dark:bg-slate-700 dark:text-slate-300',
  indigo: 'bg-indigo-100 text-indigo-600 dark:bg-indigo-900/40 dark:text-indigo-300',
};

/** The row of figures at the top: connection, account, credits, storage and where data goes. */
export function StatusTiles({
  credentials,
  repositoryError,
}: {
  credentials: CredentialsResponse | null;
  repositoryError: string | null;
}) {
  const { isConnected, status, account } = useBackend();
  const repositoryKind = repositoryKindText(status);
  return (
    <div className="grid grid-cols-1 gap-4 md:grid-cols-2 lg:grid-cols-5">
      <Tile
        label="Connection"
        value={isConnected ? 'Connected' : 'Disconnected'}
        tone={isConnected ? TONES.green : TONES.red}
        icon={isConnected ? <Wifi /> : <WifiOff />}
      />
      <Tile
        label="Account"
        value={account ? capitalize(account.status) : 'Unknown'}
        tone={TONES.primary}
        icon={<Shield />}
      />
      <Tile
        label="Credits"
        value={formatCredits(account?.credits_remaining)}
        tone={TONES.accent}
        icon={<CreditCard />}
        badge={isSimulated(status, 'payments') ? <SimulatedBadge /> : undefined}
      />
      <Tile
        label="Storage Used"
        value={formatByteSize(account?.storage_used_bytes)}
        tone={TONES.grey}
        icon={<HardDrive />}
      />
      <Tile
        label="Data Backend"
        value={
          repositoryKind ?? (credentials?.data_backend === 's3' ? 'S3 via Tor' : 'REST via Tor')
        }
        tone={repositoryError ? TONES.red : TONES.indigo}
        icon={<Database />}
        badge={
          repositoryError ? (
            <span className="text-red-600 dark:text-red-400">Not available</span>
          ) : undefined
        }
      />
    </div>
  );
}

function Tile({
  label,
  value,
  tone,
  icon,
  badge,
}: {
  label: string;
  value: string;
  tone: string;
  icon: ReactNode;
  badge?: ReactNode;
}) {
  return (
    <div className="card p-4" data-tile={label}>
      <div className="flex items-start justify-between gap-2">
        <div className="min-w-0 pt-1.5 text-sm leading-tight text-slate-500 dark:text-slate-400">
          <p>{label}</p>
          {badge && <p className="mt-1">{badge}</p>}
        </div>
        <div
          className={cx('flex h-9 w-9 shrink-0 items-center justify-center rounded-lg', tone)}
          aria-hidden="true"
        >
          <span className="[&>svg]:h-5 [&>svg]:w-5">{icon}</span>
        </div>
      </div>
      <p className="mt-1 text-base font-semibold break-words xl:text-lg">{value}</p>
    </div>
  );
}

const QUICK_LINKS = [
  {
    to: '/backup',
    title: 'Start Backup',
    text: 'Back up your configured paths',
    Icon: Upload,
    tone: TONES.primary,
    hover: 'group-hover:text-primary-600',
  },
  {
    to: '/restore',
    title: 'Restore Files',
    text: 'Restore from a backup snapshot',
    Icon: Download,
    tone: TONES.green,
    hover: 'group-hover:text-green-600',
  },
];

/** The two large links to the backup and restore screens. */
export function QuickLinks() {
  return (
    <div className="grid grid-cols-1 gap-6 md:grid-cols-2">
      {QUICK_LINKS.map(({ to, title, text, Icon, tone, hover }) => (
        <Link
          key={to}
          to={to}
          className="card group flex items-center gap-4 p-6 transition-shadow hover:shadow-md"
        >
          <span
            className={cx('flex h-12 w-12 shrink-0 items-center justify-center rounded-lg', tone)}
          >
            <Icon className="h-6 w-6" aria-hidden="true" />
          </span>
          <span className="min-w-0 flex-1">
            <span className="block font-semibold">{title}</span>
            <span className="block text-sm text-slate-500 dark:text-slate-400">{text}</span>
          </span>
          <ChevronRight
            className={cx('h-5 w-5 text-slate-400 transition-colors', hover)}
            aria-hidden="true"
          />
        </Link>
      ))}
    </div>
  );
}
