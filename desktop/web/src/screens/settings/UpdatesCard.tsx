import { useState } from 'react';
import { errorMessage } from '../../api';
import type { UpdateState } from '../../api/types';
import { Alert, ButtonSpinner, Card, DetailRow } from '../../components';
import { cx } from '../../components/cx';
import { formatDate, parseInstant } from '../../format';
import { useToast } from '../../state/ToastProvider';
import { useUpdates } from '../../state/UpdateProvider';
import { UPDATE_SITE_HOST } from '../shared/outsideSites';

/** The daemon's signed self-updates: the switch, the version facts, check and install. */
export function UpdatesCard() {
  const updates = useUpdates();
  const actions = useUpdateActions();
  const state = updates.state;

  return (
    <Card title="Automatic Updates" subtitle="Keep the client compatible with the server">
      {state ? (
        <div className="space-y-4">
          <AutoUpdateSetting on={state.auto_update === true} onChange={actions.setAutoUpdate} />
          {state.auto_update === false && (
            <Alert type="warning" title="Compatibility warning">
              Automatic updates are off. The server may refuse to serve clients that fall behind a
              minimum version, which would break backups and restores until you install a newer
              release.
            </Alert>
          )}
          <UpdateFacts state={state} />
          <div className="flex flex-wrap gap-3">
            <button
              type="button"
              className="btn btn-sm border border-slate-300 hover:bg-slate-50 dark:border-slate-600 dark:hover:bg-slate-700"
              onClick={actions.checkNow}
              disabled={actions.checking}
            >
              Check now
            </button>
            {state.update_available && (
              <button
                type="button"
                className="btn-primary btn-sm"
                onClick={actions.install}
                disabled={actions.installing}
              >
                {actions.installing && <ButtonSpinner />}
                Install update
              </button>
            )}
          </div>
          {state.last_error && (
            <p className="text-sm text-red-600 dark:text-red-400">Last error: {state.last_error}</p>
          )}
        </div>
      ) : (
        <div className="text-slate-500 dark:text-slate-400">
          <p>Update status unavailable.</p>
          {updates.error && <p className="mt-1 text-sm">{updates.error}</p>}
        </div>
      )}
    </Card>
  );
}

/** The switch, the check and the install, each acknowledged by a toast. */
function useUpdateActions() {
  const updates = useUpdates();
  const toast = useToast();
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);

  const setAutoUpdate = async (enabled: boolean) => {
    try {
      await updates.setAutoUpdate(enabled);
      toast.success(enabled ? 'Automatic updates enabled' : 'Automatic updates disabled');
    } catch (failure) {
      toast.error(errorMessage(failure, 'Failed to update setting'));
    }
  };

  const checkNow = async () => {
    setChecking(true);
    await updates.refresh();
    setChecking(false);
    toast.success('Update status refreshed');
  };

  const install = async () => {
    setInstalling(true);
    try {
      await updates.install();
      toast.success('Update installed; the daemon will restart shortly.');
    } catch (failure) {
      toast.error(errorMessage(failure, 'Install failed'));
    } finally {
      setInstalling(false);
    }
  };

  return { checking, installing, setAutoUpdate, checkNow, install };
}

function AutoUpdateSetting({ on, onChange }: { on: boolean; onChange: (on: boolean) => void }) {
  return (
    <div className="flex items-start justify-between gap-4">
      <div>
        <p className="font-medium" id="auto-update-label">
          Install signed updates automatically
        </p>
        <p className="text-sm text-slate-500 dark:text-slate-400">
          When enabled, the client checks <span className="font-mono">{UPDATE_SITE_HOST}</span>{' '}
          through Tor every few hours and applies signed updates without prompting. Disabling means
          you must run updates manually; older clients may eventually be rejected by the server.
        </p>
      </div>
      <Switch on={on} labelledBy="auto-update-label" onChange={onChange} />
    </div>
  );
}

function UpdateFacts({ state }: { state: UpdateState }) {
  return (
    <dl className="grid grid-cols-2 gap-4 border-t border-slate-200 pt-4 text-sm dark:border-slate-700">
      <DetailRow label="Current version" className="" valueClassName="font-medium">
        <span className="font-mono">{state.current_version}</span>
      </DetailRow>
      {state.latest_version && (
        <DetailRow label="Latest available" className="" valueClassName="font-medium">
          <span className="font-mono">{state.latest_version}</span>
        </DetailRow>
      )}
      <DetailRow label="Channel" className="" valueClassName="font-medium">
        {state.channel}
      </DetailRow>
      {parseInstant(state.last_checked) && (
        <DetailRow label="Last checked" className="" valueClassName="font-medium">
          {formatDate(state.last_checked)}
        </DetailRow>
      )}
    </dl>
  );
}

function Switch({
  on,
  labelledBy,
  onChange,
}: {
  on: boolean;
  labelledBy: string;
  onChange: (on: boolean) => void;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-labelledby={labelledBy}
      onClick={() => onChange(!on)}
      className={cx(
        'relative inline-flex h-6 w-11 shrink-0 items-center rounded-full transition-colors duration-200',
        on ? 'bg-primary-600' : 'bg-slate-300 dark:bg-slate-600',
      )}
    >
      <span
        className={cx(
          'inline-block h-5 w-5 rounded-full bg-white shadow transition-transform duration-200',
          on ? 'translate-x-5.5' : 'translate-x-0.5',
        )}
      />
    </button>
  );
}
