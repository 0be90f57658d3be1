import { Alert, BusyButton, DialogButtons, Modal } from '../../components';
import { capitalize } from '../../format';

/** Asks before the daemon switches to `target` mode, saying what the switch changes. */
export function SwitchModeDialog({
  isOpen,
  target,
  switching,
  onClose,
  onConfirm,
}: {
  isOpen: boolean;
  target: 'simple' | 'advanced' | '';
  switching: boolean;
  onClose: () => void;
  onConfirm: () => void;
}) {
  return (
    <Modal isOpen={isOpen} onClose={onClose} title="Switch Backup Mode">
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
      <DialogButtons className="mt-6" onCancel={onClose}>
        <BusyButton
          className="btn-primary"
          busy={switching}
          busyText="Switching..."
          onClick={onConfirm}
        >
          {`Switch to ${capitalize(target)}`}
        </BusyButton>
      </DialogButtons>
    </Modal>
  );
}
