import { useEffect, useState } from 'react';
import type { ReactNode } from 'react';
import { CreditCard, Database, HardDrive, Key, RefreshCw } from 'lucide-react';
import { errorMessage } from '../api';
import type { AccountResponse, CredentialsResponse } from '../api/types';
import { Alert, Card, ConfirmDialog, DetailRow, MessageAlert, cx } from '../components';
import { formatByteSize, formatCredits, formatDate } from '../format';
import { useBackend } from '../state/BackendProvider';
import { AddCreditsCard } from './account/AddCreditsCard';
import { dollarsFor } from './account/payment';
import { ScreenPage } from './shared/ScreenPage';

/** How much of the certificate hash the details show. */
const HASH_PREFIX = 16;

const ACCOUNT_ROW = 'flex items-center justify-between gap-4 py-3 first:pt-0 last:pb-0';

export function AccountScreen() {
  const { account } = useBackend();
  const [rotateOpen, setRotateOpen] = useState(false);
  const [success, setSuccess] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const credentials = useCredentials({
    onRotated: (text) => {
      setSuccess(text);
      setRotateOpen(false);
    },
    onError: setError,
  });

  const storage = account?.storage_used_bytes ?? 0;

  return (
    <ScreenPage title="Account" subtitle="Manage your account and add credits">
      <MessageAlert type="success" message={success} onClose={setSuccess} />
      <MessageAlert type="error" message={error} onClose={setError} />

      <div className="grid grid-cols-1 gap-6 md:grid-cols-2">
        <StatCard
          icon={<CreditCard className="h-7 w-7" aria-hidden="true" />}
          tone="bg-accent-100 text-accent-600 dark:bg-accent-600/20 dark:text-accent-500"
          label="Available Credits"
          value={formatCredits(account?.credits_remaining)}
          valueTestId="available-credits"
          note={`≈ $${dollarsFor(account?.credits_remaining ?? 0)} value`}
        />
        <StatCard
          icon={<HardDrive className="h-7 w-7" aria-hidden="true" />}
          tone="bg-primary-100 text-primary-600 dark:bg-primary-700/30 dark:text-primary-300"
          label="Storage Used"
          value={storage ? formatByteSize(storage) : '—'}
          note={storage ? 'across all snapshots' : 'No backups yet'}
        />
      </div>

      <AccountDetailsCard account={account} />

      <DataBackendCard credentials={credentials.current} onRotate={() => setRotateOpen(true)} />

      <AddCreditsCard />

      <PricingCard />

      <RotateCredentialsDialog
        isOpen={rotateOpen}
        rotating={credentials.rotating}
        onConfirm={credentials.rotate}
        onClose={() => setRotateOpen(false)}
      />
    </ScreenPage>
  );
}

/**
 * The account's data credentials, read on opening (a failure is only logged)
 * and read again after `rotate` replaced them. `onRotated` gets the success
 * text naming the new access key; a failed rotation reaches `onError`.
 */
function useCredentials({
  onRotated,
  onError,
}: {
  onRotated: (text: string) => void;
  onError: (text: string | null) => void;
}) {
  const { getCredentials, rotateCredentials } = useBackend();
  const [current, setCurrent] = useState<CredentialsResponse | null>(null);
  const [rotating, setRotating] = useState(false);

  useEffect(() => {
    let live = true;
    getCredentials()
      .then((reply) => live && setCurrent(reply))
      .catch((failure) => console.error('Failed to fetch credentials:', failure));
    return () => {
      live = false;
    };
  }, [getCredentials]);

  const rotate = async () => {
    setRotating(true);
    onError(null);
    try {
      const reply = await rotateCredentials();
      onRotated(
        `Credentials rotated successfully. New access key: ${reply.access_key_id ?? reply.access_key ?? ''}`,
      );
      setCurrent(await getCredentials());
    } catch (failure) {
      onError(errorMessage(failure, 'Failed to rotate credentials'));
    } finally {
      setRotating(false);
    }
  };

  return { current, rotating, rotate };
}

function AccountDetailsCard({ account }: { account: AccountResponse | null }) {
  return (
    <Card title="Account Details">
      <dl className="divide-y divide-slate-200 dark:divide-slate-700">
        <DetailRow className={ACCOUNT_ROW} label="Status">
          <span className="rounded-full bg-green-100 px-2.5 py-0.5 text-xs font-medium text-green-800 capitalize dark:bg-green-900/40 dark:text-green-300">
            {account?.status || 'unknown'}
          </span>
        </DetailRow>
        <DetailRow className={ACCOUNT_ROW} label="Certificate Hash">
          <span className="font-mono text-sm">
            {account?.cert_hash ? `${account.cert_hash.slice(0, HASH_PREFIX)}...` : '-'}
          </span>
        </DetailRow>
        <DetailRow className={ACCOUNT_ROW} label="Registered">
          {account?.registered_at ? formatDate(account.registered_at) : '-'}
        </DetailRow>
      </dl>
    </Card>
  );
}

/** Asks before the data credentials are replaced: the old secret stops working at once. */
function RotateCredentialsDialog({
  isOpen,
  rotating,
  onConfirm,
  onClose,
}: {
  isOpen: boolean;
  rotating: boolean;
  onConfirm: () => void;
  onClose: () => void;
}) {
  return (
    <ConfirmDialog
      isOpen={isOpen}
      onClose={onClose}
      title="Rotate S3 Credentials"
      confirmText="Rotate Credentials"
      confirmClassName="btn-primary"
      onConfirm={onConfirm}
      busy={rotating}
      busyText="Rotating..."
    >
      <Alert type="warning" icon={<Key className="h-5 w-5" />}>
        <p className="font-medium">This will invalidate your current credentials</p>
        <p className="mt-1 text-sm">
          Your old secret access key will stop working immediately. The new key will be saved to
          your backup key file automatically.
        </p>
      </Alert>
    </ConfirmDialog>
  );
}

/** A figure of the account: its icon, what it is, the figure, and a note under it. */
function StatCard({
  icon,
  tone,
  label,
  value,
  valueTestId,
  note,
}: {
  icon: ReactNode;
  tone: string;
  label: string;
  value: string;
  valueTestId?: string;
  note: string;
}) {
  return (
    <Card>
      <div className="flex items-center gap-4">
        <span
          className={cx('flex h-14 w-14 shrink-0 items-center justify-center rounded-xl', tone)}
        >
          {icon}
        </span>
        <div>
          <p className="text-sm text-slate-500 dark:text-slate-400">{label}</p>
          <p className="text-3xl font-bold" data-testid={valueTestId}>
            {value}
          </p>
          <p className="text-sm text-slate-500 dark:text-slate-400">{note}</p>
        </div>
      </div>
    </Card>
  );
}

/** Where the backups are stored and the credentials for it, with the rotate button. */
function DataBackendCard({
  credentials,
  onRotate,
}: {
  credentials: CredentialsResponse | null;
  onRotate: () => void;
}) {
  const hasCredentials = credentials?.has_credentials === true;
  return (
    <Card
      title="Data Backend"
      subtitle="Connection details for your backup storage"
      action={
        hasCredentials ? (
          <button type="button" className="btn-secondary btn-sm" onClick={onRotate}>
            <RefreshCw className="h-4 w-4" aria-hidden="true" />
            Rotate Credentials
          </button>
        ) : undefined
      }
    >
      <dl className="mb-4 divide-y divide-slate-200 dark:divide-slate-700">
        <DetailRow className={ACCOUNT_ROW} label="Backend Type">
          <span className="flex items-center gap-2">
            <Database className="h-4 w-4 text-indigo-600 dark:text-indigo-400" aria-hidden="true" />
            {credentials?.data_backend === 's3' ? 'S3 (AWS Sig V4) via Tor' : 'REST via Tor'}
          </span>
        </DetailRow>
        {hasCredentials && (
          <>
            <DetailRow className={ACCOUNT_ROW} label="Access Key ID">
              <span className="font-mono text-sm" data-testid="access-key-id">
                {credentials.access_key_id}
              </span>
            </DetailRow>
            <DetailRow className={ACCOUNT_ROW} label="Bucket Name">
              <span className="font-mono text-sm">{credentials.bucket_name}</span>
            </DetailRow>
          </>
        )}
      </dl>
      <Alert type="info">
        Data operations are encrypted end-to-end and routed through Tor.
        {hasCredentials
          ? ' Rotate the credentials if you think someone else has seen them.'
          : ' Your account uses legacy REST authentication.'}
      </Alert>
    </Card>
  );
}

function PricingCard() {
  return (
    <Card title="Pricing">
      <table className="w-full text-sm">
        <thead>
          <tr className="border-b border-slate-200 text-left text-slate-500 dark:border-slate-700 dark:text-slate-400">
            <th className="pb-2 font-medium">Item</th>
            <th className="pb-2 text-right font-medium">Rate</th>
          </tr>
        </thead>
        <tbody className="divide-y divide-slate-200 dark:divide-slate-700">
          <PriceRow
            item="Storage"
            itemNote="All snapshots, instant access"
            rate="1 credit / TB / month"
            rateNote="$9.99 per credit"
          />
          <PriceRow
            item="Retrieval"
            itemNote="Restore from any snapshot"
            rate="Free"
            rateNote="Up to 2× storage/month"
          />
        </tbody>
      </table>
    </Card>
  );
}

function PriceRow({
  item,
  itemNote,
  rate,
  rateNote,
}: {
  item: string;
  itemNote: string;
  rate: string;
  rateNote: string;
}) {
  return (
    <tr>
      <td className="py-3">
        <p className="font-medium">{item}</p>
        <p className="text-xs text-slate-500 dark:text-slate-400">{itemNote}</p>
      </td>
      <td className="py-3 text-right">
        <p className="font-medium">{rate}</p>
        <p className="text-xs text-slate-500 dark:text-slate-400">{rateNote}</p>
      </td>
    </tr>
  );
}
