import { useState } from 'react';
import { Download, TriangleExclamationPoint, X } from 'lucide-react';
import type { UpdateState } from '../api/types';
import { errorMessage } from '../api/client';
import { cx } from '../components/cx';
import { useUpdates } from '../state/UpdateProvider';

const TONES = {
  autoUpdateOff: {
    strip:
      'border-yellow-200 bg-yellow-50 text-yellow-900 dark:border-yellow-800/60 dark:bg-yellow-950/40 dark:text-yellow-100',
    button: 'bg-yellow-600 text-white hover:bg-yellow-700',
  },
  available: {
    strip:
      'border-blue-200 bg-blue-50 text-blue-900 dark:border-blue-800/60 dark:bg-blue-950/40 dark:text-blue-100',
    button: 'bg-blue-600 text-white hover:bg-blue-700',
  },
};

/**
 * The strip at the top of the content that warns about disabled automatic
 * updates or offers a ready update. Dismissal lasts while the main layout is on
 * screen: the banner lives inside it and forgets when it is replaced.
 */
export function UpdateBanner() {
  const { state, install } = useUpdates();
  const [dismissed, setDismissed] = useState(false);
  const installer = useInstall(install);

  if (!state || dismissed) return null;

  const autoUpdateOff = state.auto_update === false;
  const available = state.update_available === true;
  if (!autoUpdateOff && !available) return null;

  const tone = autoUpdateOff ? TONES.autoUpdateOff : TONES.available;
  const Icon = autoUpdateOff ? TriangleExclamationPoint : Download;

  return (
    <div
      className={cx('mb-6 flex items-start gap-3 rounded-lg border p-4', tone.strip)}
      role="region"
      aria-label="Update notice"
      data-banner={autoUpdateOff ? 'auto-update-off' : 'update-available'}
    >
      <Icon className="mt-0.5 h-5 w-5 shrink-0" aria-hidden="true" />
      <div className="min-w-0 flex-1 text-sm">
        <NoticeText state={state} autoUpdateOff={autoUpdateOff} available={available} />
        {installer.error && (
          <p className="mt-2 text-red-600 dark:text-red-400" role="alert">
            {installer.error}
          </p>
        )}
      </div>
      {available && (
        <button
          type="button"
          className={cx('btn btn-sm shrink-0', tone.button)}
          onClick={installer.run}
          disabled={installer.installing}
        >
          <Download className="h-4 w-4" aria-hidden="true" />
          {installer.installing ? 'Installing…' : 'Install now'}
        </button>
      )}
      <button
        type="button"
        className="shrink-0 rounded p-1 opacity-60 hover:opacity-100"
        onClick={() => setDismissed(true)}
        aria-label="Dismiss"
      >
        <X className="h-4 w-4" aria-hidden="true" />
      </button>
    </div>
  );
}

/** "Install now": runs the install, busy meanwhile; a failure stays as `error` until the next try. */
function useInstall(install: () => Promise<unknown>) {
  const [installing, setInstalling] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = async () => {
    setError(null);
    setInstalling(true);
    try {
      await install();
    } catch (failure) {
      setError(errorMessage(failure, 'Install failed'));
    } finally {
      setInstalling(false);
    }
  };
  return { installing, error, run };
}

function NoticeText({
  state,
  autoUpdateOff,
  available,
}: {
  state: UpdateState;
  autoUpdateOff: boolean;
  available: boolean;
}) {
  if (!autoUpdateOff) {
    return (
      <p>
        <strong>Update {state.latest_version} is ready to install.</strong> The daemon will install
        it on its next poll, or you can apply it now.
      </p>
    );
  }
  return (
    <p>
      <strong>Automatic updates are disabled.</strong> Older clients may be rejected by the server
      when the protocol changes, which can break backups and restores until you install a newer
      release.
      {available && state.latest_version
        ? ` A newer version (${state.latest_version}) is available now.`
        : ''}
    </p>
  );
}
