import { useEffect, useState } from 'react';
import { errorMessage } from '../../api';
import { Alert, ButtonSpinner, Card } from '../../components';
import { cx } from '../../components/cx';
import {
  DESKTOP_ONLY_TEXT,
  HostUnsupportedError,
  disableService,
  enableService,
  getServiceStatus,
  isDesktop,
} from '../../host';
import type { ServiceStatus } from '../../host';

export const SERVICE_TOGGLE_LABEL = 'Keep backing up when the window is closed';

/** The service's state in words, as the shell reports it. */
export function serviceStateText(status: ServiceStatus): string {
  if (status.installed && status.active) {
    return 'The backup service is installed and running: scheduled backups go on when this window is closed.';
  }
  if (status.installed) {
    return 'The backup service is installed but not running: backups run only while this window is open.';
  }
  return 'Backups run only while this window is open.';
}

/**
 * "Keep backing up when the window is closed": installs the daemon's user
 * service through the desktop shell, or removes it. Shows the state the shell
 * reports after every change, never the one asked for.
 */
export function BackgroundServiceControl() {
  const { status, unsupported, error, busy, toggle } = useBackgroundService();
  const on = status?.installed === true;
  return (
    <div className="space-y-3" data-testid="background-service">
      <div className="flex items-center justify-between gap-4">
        <span id="background-service-label" className="font-medium">
          {SERVICE_TOGGLE_LABEL}
        </span>
        <button
          type="button"
          role="switch"
          aria-checked={on}
          aria-labelledby="background-service-label"
          disabled={!status || busy || unsupported !== null}
          onClick={toggle}
          className={cx(
            'relative inline-flex h-6 w-11 shrink-0 items-center rounded-full transition-colors disabled:cursor-not-allowed disabled:opacity-50',
            on ? 'bg-primary-700' : 'bg-slate-500 dark:bg-slate-600',
          )}
        >
          <span
            className={cx(
              'inline-block h-4 w-4 rounded-full bg-white transition-transform',
              on ? 'translate-x-6' : 'translate-x-1',
            )}
          />
        </button>
      </div>
      {busy && (
        <p className="flex items-center gap-2 text-sm text-slate-600 dark:text-slate-300">
          <ButtonSpinner className="border-slate-500" />
          Changing the backup service…
        </p>
      )}
      {unsupported ? (
        <p className="text-sm text-slate-600 dark:text-slate-300" data-testid="service-state">
          {unsupported}.
        </p>
      ) : (
        status && (
          <p className="text-sm text-slate-600 dark:text-slate-300" data-testid="service-state">
            {serviceStateText(status)}
            {status.detail ? ` (${status.detail})` : ''}
          </p>
        )
      )}
      {error && <Alert type="error">{error}</Alert>}
    </div>
  );
}

/**
 * The service's state as the shell reports it, and turning it on or off: after
 * a failed change the state is read again.
 */
function useBackgroundService() {
  const [status, setStatus] = useState<ServiceStatus | null>(null);
  const [unsupported, setUnsupported] = useState<string | null>(
    isDesktop ? null : DESKTOP_ONLY_TEXT,
  );
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!isDesktop) return;
    let current = true;
    getServiceStatus()
      .then((reply) => current && setStatus(reply ?? {}))
      .catch((failure) => {
        if (!current) return;
        if (failure instanceof HostUnsupportedError) setUnsupported(failure.message);
        else setError(errorMessage(failure, 'Could not read the state of the backup service'));
      });
    return () => {
      current = false;
    };
  }, []);

  const toggle = async () => {
    if (!status) return;
    setBusy(true);
    setError(null);
    try {
      setStatus((await (status.installed ? disableService() : enableService())) ?? {});
    } catch (failure) {
      if (failure instanceof HostUnsupportedError) setUnsupported(failure.message);
      else setError(errorMessage(failure, 'The backup service could not be changed'));
      // Show what is true now, whatever the failed change left behind.
      getServiceStatus().then(
        (reply) => setStatus(reply ?? {}),
        () => {},
      );
    } finally {
      setBusy(false);
    }
  };

  return { status, unsupported, error, busy, toggle };
}

export function BackgroundServiceCard() {
  return (
    <Card title="Background Backups" subtitle="Scheduled backups while Quillmoor is closed">
      <BackgroundServiceControl />
    </Card>
  );
}
