import { useState } from 'react';
import { Settings, Shield, Zap } from 'lucide-react';
import { errorMessage } from '../../api';
import type { ConfigResponse, ModeResponse } from '../../api/types';
import { Alert, Card, ConfirmDialog } from '../../components';
import { capitalize } from '../../format';
import { useBackend } from '../../state/BackendProvider';
import { useToast } from '../../state/ToastProvider';
import { modeDescription, switchTarget } from './rules';

export interface ModeCardProps {
  mode: ModeResponse | null;
  onModeChange: (mode: ModeResponse) => void;
  /** A mode switch changes the daemon's configuration too; the new one is handed up. */
  onConfigChange: (config: ConfigResponse) => void;
}

export function ModeCard({ mode, onModeChange, onConfigChange }: ModeCardProps) {
  const modeSwitch = useModeSwitch(mode, onModeChange, onConfigChange);
  const { target } = modeSwitch;

  return (
    <Card
      title="Backup Mode"
      subtitle="Current operation mode"
      action={
        <button type="button" className="btn-secondary btn-sm" onClick={modeSwitch.open}>
          <Settings className="h-4 w-4" aria-hidden="true" />
          Switch Mode
        </button>
      }
    >
      <ModeSummary mode={mode} />

      <ConfirmDialog
        isOpen={modeSwitch.dialogOpen}
        onClose={modeSwitch.close}
        title="Switch Backup Mode"
        confirmText={`Switch to ${capitalize(target)}`}
        confirmClassName="btn-primary"
        onConfirm={modeSwitch.confirm}
        busy={modeSwitch.switching}
        busyText="Switching..."
      >
        {target === 'advanced' ? (
          <Alert type="warning" title="Switching to Advanced Mode">
            In Advanced Mode you have full control over retention policies, pruning, and backup
            operations. This requires more manual management.
          </Alert>
        ) : (
          <Alert type="info" title="Switching to Simple Mode">
            In Simple Mode, retention is managed automatically. Custom retention settings will be
            replaced with defaults.
          </Alert>
        )}
      </ConfirmDialog>
    </Card>
  );
}

/** Switching to the other mode once the user confirmed; the daemon's new configuration is handed up. */
function useModeSwitch(
  mode: ModeResponse | null,
  onModeChange: (mode: ModeResponse) => void,
  onConfigChange: (config: ConfigResponse) => void,
) {
  const { updateMode, getConfig } = useBackend();
  const toast = useToast();
  const [dialogOpen, setDialogOpen] = useState(false);
  const [target, setTarget] = useState<'simple' | 'advanced' | ''>('');
  const [switching, setSwitching] = useState(false);

  const open = () => {
    setTarget(switchTarget(mode));
    setDialogOpen(true);
  };

  const close = () => setDialogOpen(false);

  const confirm = async () => {
    if (!target) return;
    setSwitching(true);
    try {
      const reply = await updateMode(target, true);
      onModeChange(reply);
      setDialogOpen(false);
      toast.success(`Switched to ${reply.mode} mode`);
      onConfigChange(await getConfig());
    } catch (failure) {
      toast.error(errorMessage(failure, 'Failed to switch mode'));
    } finally {
      setSwitching(false);
    }
  };

  return { dialogOpen, target, switching, open, close, confirm };
}

/** The current mode: its symbol, name, what it means and its features. */
function ModeSummary({ mode }: { mode: ModeResponse | null }) {
  const advanced = mode?.mode === 'advanced';
  const features = mode?.features ?? [];
  return (
    <div className="flex items-start gap-4">
      {advanced ? (
        <Zap className="h-8 w-8 shrink-0 text-amber-500" aria-hidden="true" />
      ) : (
        <Shield
          className="h-8 w-8 shrink-0 text-green-600 dark:text-green-400"
          aria-hidden="true"
        />
      )}
      <div>
        <p className="text-lg font-medium" data-testid="current-mode">
          {capitalize(mode?.mode || 'simple')} Mode
        </p>
        <p className="text-sm text-slate-500 dark:text-slate-400">{modeDescription(mode)}</p>
        {features.length > 0 && (
          <ul className="mt-3 flex flex-wrap gap-2" aria-label="Mode features">
            {features.map((feature) => (
              <li
                key={feature}
                className="rounded-full bg-slate-100 px-2.5 py-0.5 text-xs text-slate-700 dark:bg-slate-700 dark:text-slate-300"
              >
                {feature}
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
