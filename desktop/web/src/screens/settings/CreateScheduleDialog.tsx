import { useState } from 'react';
import { errorMessage } from '../../api';
import { DialogButtons, Modal, SelectField } from '../../components';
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
  const backend = useBackend();
  const toast = useToast();
  const [name, setName] = useState('');
  const [type, setType] = useState(DEFAULT_TYPE);
  const [interval, setIntervalText] = useState(DEFAULT_INTERVAL);
  const [creating, setCreating] = useState(false);

  const closeDialog = () => {
    onClose();
    setName('');
  };

  const create = async () => {
    if (!canCreateSchedule(name, interval)) return;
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

  return (
    <Modal isOpen={isOpen} onClose={closeDialog} title="Create Schedule">
      <form
        className="space-y-4"
        onSubmit={(event) => {
          event.preventDefault();
          if (!creating) void create();
        }}
      >
        <div>
          <label className="label" htmlFor="schedule-name">
            Schedule Name
          </label>
          <input
            id="schedule-name"
            className="input"
            placeholder="daily-backup"
            value={name}
            onChange={(event) => setName(event.target.value)}
            autoFocus
            autoComplete="off"
          />
        </div>
        <SelectField
          id="schedule-type"
          label="Type"
          value={type}
          options={TYPES}
          onChange={setType}
        />
        <div>
          <label className="label" htmlFor="schedule-interval">
            Interval
          </label>
          <input
            id="schedule-interval"
            className="input font-mono"
            placeholder="24h"
            value={interval}
            onChange={(event) => setIntervalText(event.target.value)}
            autoComplete="off"
          />
          <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">
            A whole number followed by s (seconds), m (minutes) or h (hours), e.g. 24h, 12h, 168h (1
            week), 720h (30 days)
          </p>
        </div>
        <DialogButtons onCancel={closeDialog}>
          <button
            type="submit"
            className="btn-primary"
            disabled={creating || !canCreateSchedule(name, interval)}
          >
            {creating ? 'Creating...' : 'Create Schedule'}
          </button>
        </DialogButtons>
      </form>
    </Modal>
  );
}
