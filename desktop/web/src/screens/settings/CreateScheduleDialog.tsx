import { useState } from 'react';
import { errorMessage } from '../../api';
import { DialogButtons, Modal, SelectField, TextField } from '../../components';
import { useBackend } from '../../state/BackendProvider';
import { useToast } from '../../state/ToastProvider';
import { canCreateSchedule, scheduleToast } from './rules';

const TYPES: Array<[string, string]> = [
  ['backup', 'Backup'],
  ['prune', 'Prune'],
  ['check', 'Check'],
];

const DEFAULT_TYPE = 'backup';
const DEFAULT_INTERVAL = '24h';

const INTERVAL_HINT =
  'A whole number followed by s (seconds), m (minutes) or h (hours), e.g. 24h, 12h, 168h (1 week), 720h (30 days)';

/**
 * Asks for a new schedule's name, type and interval and creates it, enabled.
 * Closing keeps the type and interval typed so far but drops the name; a
 * created schedule starts the next one from the defaults.
 */
export function CreateScheduleDialog({
  isOpen,
  onClose,
  onCreated,
}: {
  isOpen: boolean;
  onClose: () => void;
  /** After the daemon created the schedule (and the toast said so). */
  onCreated: () => Promise<void>;
}) {
  const draft = useScheduleDraft(onCreated);
  const closeDialog = () => {
    onClose();
    draft.setName('');
  };

  return (
    <Modal isOpen={isOpen} onClose={closeDialog} title="Create Schedule">
      <form
        className="space-y-4"
        onSubmit={(event) => {
          event.preventDefault();
          if (!draft.creating) void draft.create();
        }}
      >
        <TextField
          id="schedule-name"
          label="Schedule Name"
          placeholder="daily-backup"
          value={draft.name}
          onChange={draft.setName}
          autoFocus
          autoComplete="off"
        />
        <SelectField
          id="schedule-type"
          label="Type"
          value={draft.type}
          options={TYPES}
          onChange={draft.setType}
        />
        <TextField
          id="schedule-interval"
          label="Interval"
          hint={INTERVAL_HINT}
          className="input font-mono"
          placeholder="24h"
          value={draft.interval}
          onChange={draft.setIntervalText}
          autoComplete="off"
        />
        <DialogButtons onCancel={closeDialog}>
          <button type="submit" className="btn-primary" disabled={draft.creating || !draft.valid}>
            {draft.creating ? 'Creating...' : 'Create Schedule'}
          </button>
        </DialogButtons>
      </form>
    </Modal>
  );
}

/** The schedule being typed, and creating it at the daemon. */
function useScheduleDraft(onCreated: () => Promise<void>) {
  const backend = useBackend();
  const toast = useToast();
  const [name, setName] = useState('');
  const [type, setType] = useState(DEFAULT_TYPE);
  const [interval, setIntervalText] = useState(DEFAULT_INTERVAL);
  const [creating, setCreating] = useState(false);
  const valid = canCreateSchedule(name, interval);

  const create = async () => {
    if (!valid) return;
    setCreating(true);
    try {
      await backend.createSchedule(name.trim(), { type, interval, enabled: true });
      toast.success(scheduleToast(name, 'created'));
      setName('');
      setType(DEFAULT_TYPE);
      setIntervalText(DEFAULT_INTERVAL);
      await onCreated();
    } catch (failure) {
      toast.error(errorMessage(failure, 'Failed to create schedule'));
    } finally {
      setCreating(false);
    }
  };

  return { name, setName, type, setType, interval, setIntervalText, creating, valid, create };
}
