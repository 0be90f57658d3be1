import { Briefcase } from 'lucide-react';
import { errorMessage } from '../api';
import { EmptyCard, MessageAlert, ScreenSpinner } from '../components';
import { useConfirmedAction } from '../hooks/useConfirmedAction';
import { useBackend } from '../state/BackendProvider';
import { useToast } from '../state/ToastProvider';
import { CancelJobDialog } from './jobs/CancelJobDialog';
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
      <CancelJobDialog
        isOpen={cancel.target !== null}
        cancelling={cancel.busy}
        onConfirm={cancel.confirm}
        onClose={cancel.dismiss}
      />
    </ScreenPage>
  );
}
