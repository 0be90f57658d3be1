import { useState } from 'react';
import { Clock, Pause, Play, Plus, Trash } from 'lucide-react';
import { errorMessage } from '../../api';
import type { ScheduleInfo, SchedulesResponse } from '../../api/types';
import { Card, EmptyState, EmptyStateAction, IconButton } from '../../components';
import { cx } from '../../components/cx';
import { capitalize, formatDate, formatInterval, parseInstant } from '../../format';
import { useBackend } from '../../state/BackendProvider';
import { useToast } from '../../state/ToastProvider';
import { CreateScheduleDialog } from './CreateScheduleDialog';
import { scheduleToast } from './rules';

export interface SchedulesCardProps {
  schedules: SchedulesResponse;
  onSchedulesChange: (schedules: SchedulesResponse) => void;
}

/** Automatic backups, prunes and checks: create, run now, enable or disable, delete. */
export function SchedulesCard({ schedules, onSchedulesChange }: SchedulesCardProps) {
  const backend = useBackend();
  const toast = useToast();
  const [dialogOpen, setDialogOpen] = useState(false);

  const reload = async () => onSchedulesChange(await backend.listSchedules());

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
            <ScheduleRow
              key={scheduleName}
              name={scheduleName}
              schedule={schedule}
              onRun={() => trigger(scheduleName)}
              onToggle={() => toggle(scheduleName, schedule)}
              onDelete={() => remove(scheduleName)}
            />
          ))}
        </ul>
      )}

      <CreateScheduleDialog
        isOpen={dialogOpen}
        onClose={() => setDialogOpen(false)}
        onCreated={async () => {
          setDialogOpen(false);
          await reload();
        }}
      />
    </Card>
  );
}

/** One schedule: on or off, what and how often, its buttons, and its last and next run. */
function ScheduleRow({
  name,
  schedule,
  onRun,
  onToggle,
  onDelete,
}: {
  name: string;
  schedule: ScheduleInfo;
  onRun: () => void;
  onToggle: () => void;
  onDelete: () => void;
}) {
  return (
    <li className="py-3 first:pt-0 last:pb-0" data-schedule={name}>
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
          <p className="truncate font-medium">{name}</p>
          <p className="text-sm text-slate-500 dark:text-slate-400">
            {capitalize(schedule.type)} · every {formatInterval(schedule.interval)}
          </p>
        </div>
        <IconButton
          icon={Play}
          title={`Run ${name} now`}
          className="hover:text-primary-600"
          onClick={onRun}
        />
        <IconButton
          icon={schedule.enabled ? Pause : Play}
          title={`${schedule.enabled ? 'Disable' : 'Enable'} ${name}`}
          className={
            schedule.enabled
              ? 'text-green-600 hover:text-amber-500 dark:text-green-400'
              : 'hover:text-green-600'
          }
          onClick={onToggle}
        />
        <IconButton
          icon={Trash}
          title={`Delete schedule ${name}`}
          className="hover:text-red-600 dark:hover:text-red-400"
          onClick={onDelete}
        />
      </div>
      <RunTimes schedule={schedule} />
    </li>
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
