import type { ReactNode } from 'react';
import { Globe, Server } from 'lucide-react';
import { Card, ProgressBar, SimulatedBadge, StatusBadge } from '../../components';
import { formatCredits, formatRelativeTime } from '../../format';
import { useBackend } from '../../state/BackendProvider';
import { isSimulated } from '../shared/simulation';

/** The two services the daemon talks through: the Tor network and the backup server. */
export function ServiceCards() {
  const { status, torStatus, serverStatus } = useBackend();
  return (
    <div className="grid grid-cols-1 gap-6 md:grid-cols-2">
      <ServiceCard
        title="Tor Network"
        simulated={isSimulated(status, 'tor')}
        icon={<Globe className="h-4 w-4" aria-hidden="true" />}
        health={<Health good={torStatus?.connected === true} yes="Connected" no="Disconnected" />}
      >
        {torStatus && (
          <>
            <Row label="Bootstrap">
              <span className="flex items-center gap-2">
                <ProgressBar
                  value={torStatus.bootstrap_pct ?? 0}
                  size="sm"
                  showLabel={false}
                  color={torStatus.bootstrap_pct === 100 ? 'success' : 'primary'}
                  className="w-24"
                  label="Tor bootstrap"
                />
                {torStatus.bootstrap_pct ?? 0}%
              </span>
            </Row>
            <Row label="Circuits">{torStatus.circuit_count ?? 0}</Row>
            <Row label="Last Activity">{formatRelativeTime(torStatus.last_activity)}</Row>
          </>
        )}
      </ServiceCard>

      <ServiceCard
        title="Backup Server"
        simulated={isSimulated(status, 'server')}
        icon={<Server className="h-4 w-4" aria-hidden="true" />}
        health={<Health good={serverStatus?.connected === true} yes="Reachable" no="Unreachable" />}
      >
        {serverStatus && (
          <>
            <Row label="Account Status">
              <StatusBadge status={serverStatus.account_status || 'unknown'} />
            </Row>
            <Row label="Server Credits">{formatCredits(serverStatus.credits_remaining)}</Row>
            <Row label="Last Contact">{formatRelativeTime(serverStatus.last_contact_at)}</Row>
          </>
        )}
      </ServiceCard>
    </div>
  );
}

/** A service the daemon talks through: whether it is up, and what more it tells. */
function ServiceCard({
  title,
  simulated,
  icon,
  health,
  children,
}: {
  title: string;
  simulated: boolean;
  icon: ReactNode;
  health: ReactNode;
  children?: ReactNode;
}) {
  return (
    <Card
      title={
        <span className="flex items-center gap-2">
          {title}
          {simulated && <SimulatedBadge />}
        </span>
      }
    >
      <dl className="space-y-3">
        <Row label="Status" icon={icon}>
          {health}
        </Row>
        {children}
      </dl>
    </Card>
  );
}

function Row({ label, icon, children }: { label: string; icon?: ReactNode; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4">
      <dt className="flex items-center gap-2 text-slate-500 dark:text-slate-400">
        {icon}
        {label}
      </dt>
      <dd className="font-medium">{children}</dd>
    </div>
  );
}

function Health({ good, yes, no }: { good: boolean; yes: string; no: string }) {
  return (
    <span
      className={good ? 'text-green-600 dark:text-green-400' : 'text-red-600 dark:text-red-400'}
    >
      {good ? yes : no}
    </span>
  );
}
