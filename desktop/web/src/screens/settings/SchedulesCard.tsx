import { useState } from 'react';
import { Clock, Pause, Play, Plus, Trash } from 'lucide-react';
import { errorMessage } from '../../api';
import type { ScheduleInfo, SchedulesResponse } from '../../api/types';
import {
  Card,
  DialogButtons,
  EmptyState,
  EmptyStateAction,
  IconButton,
  Modal,
  SelectField,
} from '../../components';
import { cx } from '../../components/cx';
import { capitalize, formatDate, formatInterval, parseInstant } from '../../format';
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

export interface SchedulesCardProps {
  schedules: SchedulesResponse;
  onSchedulesChange: (schedules: SchedulesResponse) => void;
}

/** Automatic backups, prunes and checks: create, run now, enable or disable, delete. */
export function SchedulesCard({ schedules, onSchedulesChange }: SchedulesCardProps) {
  const backend = useBackend();
  const toast = useToast();
  const [dialogOpen, setDialogOpen] = useState(false);
  const [name, setName] = useState('');
  const [type, setType] = useState(DEFAULT_TYPE);
  const [interval, setIntervalText] = useState(DEFAULT_INTERVAL);
  const [creating, setCreating] = useState(false);

  const reload = async () => onSchedulesChange(await backend.listSchedules());

  const closeDialog = () => {
    setDialogOpen(false);
    setName('');
  };

  const create = async () => {
    if (!canCreateSchedule(name, interval)) return;
    setCreating(true);
    try {
      await backend.createSchedule(name.trim(), { type, interval, enabled: true });
      toast.success(scheduleToast(name, 'created'));
      setDialogOpen(false);
      setName('');
      setType(DEFAULT_TYPE);
      setIntervalText(DEFAULT_INTERVAL);
      await reload();
    } catch (failure) {
      toast.error(errorMessage(failure, 'Failed to create schedule'));
    } finally {
      setCreating(false);
    }
  };

  const trigger = async (scheduleName: string) => {
    try {
      await backend.triggerSchedule(scheduleName);
      toast.info(scheduleToast(scheduleName, 'triggered'));
    } catch (failure) {
      toast.error(errorMessage(failure, 'Failed to trigger schedule'));
    }
  };

  const toggle = async (scheduleName: string, schedule: ScheduleInfo) => {
    const wasEnabled = schedule.enabled === true;
    try {
      await backend.updateSchedule(scheduleName, { enabled: !wasEnabled });
      await reload();
      toast.success(scheduleToast(scheduleName, wasEnabled ? 'disabled' : 'enabled'));
    } catch (failure) {
      toast.error(errorMessage(failure, 'Failed to toggle schedule'));
    }
  };

  const remove = async (scheduleName: string) => {
    try {
      await backend.deleteSchedule(scheduleName);
      await reload();
      toast.success(scheduleToast(scheduleName, 'deleted'));
    } catch (failure) {
      toast.error(errorMessage(failure, 'Failed to delete schedule'));
    }
  };

  const entries = Object.entries(schedules);

  return (
    <Card
      title="Schedules"
      subtitle="Automated backup schedules"
      action={
        <button type="button" className="btn-primary btn-sm" onClick={() => setDialogOpen(true)}>
          <Plus className="h-4 w-4" aria-hidden="true" />
          New Schedule
        </button>
      }
    >
      {entries.length === 0 ? (
        <EmptyState icon={Clock} text="No schedules configured">
          <EmptyStateAction onClick={() => setDialogOpen(true)}>
            Create your first schedule
          </EmptyStateAction>
        </EmptyState>
      ) : (
        <ul className="divide-y divide-slate-200 dark:divide-slate-700" aria-label="Schedules">
          {entries.map(([scheduleName, schedule]) => (
            <li
              key={scheduleName}
              className="py-3 first:pt-0 last:pb-0"
              data-schedule={scheduleName}
            >
              <div className="flex items-center gap-3">
                <span
                  className={cx(
                    'h-2.5 w-2.5 shrink-0 rounded-full',
                    schedule.enabled ? 'bg-green-500' : 'bg-slate-300 dark:bg-slate-600',
                  )}
                  aria-label={schedule.enabled ? 'Enabled' : 'Disabled'}
                  role="img"
                />
                <div className="min-w-0 flex-1">
                  <p className="truncate font-medium">{scheduleName}</p>
                  <p className="text-sm text-slate-500 dark:text-slate-400">
                    {capitalize(schedule.type)} · every {formatInterval(schedule.interval)}
                  </p>
                </div>
                <IconButton
                  icon={Play}
                  title={`Run ${scheduleName} now`}
                  className="hover:text-primary-600"
                  onClick={() => trigger(scheduleName)}
                />
                <IconButton
                  icon={schedule.enabled ? Pause : Play}
                  title={`${schedule.enabled ? 'Disable' : 'Enable'} ${scheduleName}`}
                  className={
                    schedule.enabled
                      ? 'text-green-600 hover:text-amber-500 dark:text-green-400'
                      : 'hover:text-green-600'
                  }
                  onClick={() => toggle(scheduleName, schedule)}
                />
                <IconButton
                  icon={Trash}
                  title={`Delete schedule ${scheduleName}`}
                  className="hover:text-red-600 dark:hover:text-red-400"
                  onClick={() => remove(scheduleName)}
                />
              </div>
              <RunTimes schedule={schedule} />
            </li>
          ))}
        </ul>
      )}

      <Modal isOpen={dialogOpen} onClose={closeDialog} title="Create Schedule">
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
              A whole number followed by s (seconds), m (minutes) or h (hours), e.g. 24h, 12h, 168h
              (1 week), 720h (30 days)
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
    </Card>
  );
}

const OUTCOMES: Record<string, [string, string]> = {
  succeeded: ['succeeded', 'text-green-700 dark:text-green-400'],
  failed: ['failed', 'text-red-700 dark:text-red-400'],
  running: ['running', 'text-blue-700 dark:text-blue-300'],
};

/** The last run with its outcome (and why it failed), and the next run. */
function RunTimes({ schedule }: { schedule: ScheduleInfo }) {
  const lastRun = parseInstant(schedule.last_run);
  const nextRun = parseInstant(schedule.next_run);
  if (!lastRun && !nextRun) return null;
  const outcome = schedule.last_status ? OUTCOMES[schedule.last_status] : undefined;
  return (
    <div
      className="mt-1 pl-5 text-xs text-slate-600 dark:text-slate-400"
      data-testid="schedule-runs"
    >
      <p className="flex flex-wrap gap-x-4">
        {lastRun && (
          <span>
            Last: {formatDate(schedule.last_run)}
            {schedule.last_status && (
              <>
                {' — '}
                <span className={cx('font-medium', outcome?.[1])}>
                  {outcome?.[0] ?? schedule.last_status}
                </span>
              </>
            )}
          </span>
        )}
        {nextRun && <span>Next: {formatDate(schedule.next_run)}</span>}
      </p>
      {schedule.last_status === 'failed' && schedule.last_error && (
        <p className="mt-0.5 break-words text-red-700 dark:text-red-400">{schedule.last_error}</p>
      )}
    </div>
  );
}
