import { Briefcase } from 'lucide-react';
import { errorMessage } from '../api';
import { ConfirmDialog, EmptyCard, MessageAlert, ScreenSpinner } from '../components';
import { useConfirmedAction } from '../hooks/useConfirmedAction';
import { useBackend } from '../state/BackendProvider';
import { useToast } from '../state/ToastProvider';
import { JobCard } from './jobs/JobCard';
import { JobDetailsDialog } from './jobs/JobDetailsDialog';
import { JobFilterBar } from './jobs/JobFilterBar';
import { emptyListText, replaceJob } from './jobs/rules';
import { useJobDetails } from './jobs/useJobDetails';
import { useJobsList } from './jobs/useJobsList';
import { ScreenPage } from './shared/ScreenPage';

export function JobsScreen() {
  const { cancelJob } = useBackend();
  const toast = useToast();
  const list = useJobsList();
  const details = useJobDetails((job) => list.setJobs((current) => replaceJob(current, job)));
  const cancel = useConfirmedAction({
    run: cancelJob,
    onDone: async () => {
      toast.warning('Job cancelled');
      await list.reload();
    },
    onFailed: (failure) => toast.error(errorMessage(failure, 'Failed to cancel job')),
  });

  const askCancel = (id: string) => {
    details.close();
    cancel.ask(id);
  };

  if (list.loading) return <ScreenSpinner label="Loading jobs" />;

  return (
    <ScreenPage
      title="Jobs"
      subtitle="View and manage background operations"
      onRefresh={list.reload}
    >
      <MessageAlert type="error" message={list.error} onClose={list.setError} />
      <JobFilterBar filter={list.filter} onChoose={list.chooseFilter} />
      {list.jobs.length === 0 ? (
        <EmptyCard icon={Briefcase} title="No Jobs Found">
          {emptyListText(list.filter)}
        </EmptyCard>
      ) : (
        <ul className="space-y-3" aria-label="Jobs">
          {list.jobs.map((job) => (
            <li key={job.id}>
              <JobCard
                job={job}
                onDetails={() => details.show(job)}
                onCancel={() => askCancel(job.id)}
              />
            </li>
          ))}
        </ul>
      )}
      <JobDetailsDialog
        job={details.shown}
        onClose={details.close}
        onCancel={() => details.selected && askCancel(details.selected.id)}
      />
      <ConfirmDialog
        isOpen={cancel.target !== null}
        onClose={cancel.dismiss}
        title="Cancel Job"
        confirmText="Cancel Job"
        confirmClassName="btn-danger"
        onConfirm={cancel.confirm}
        busy={cancel.busy}
        cancelText="Keep Running"
      >
        <p className="text-slate-600 dark:text-slate-300">
          Are you sure you want to cancel this job? This action cannot be undone.
        </p>
      </ConfirmDialog>
    </ScreenPage>
  );
}
