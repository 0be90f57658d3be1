import { useBackend } from '../state/BackendProvider';
import { useToast } from '../state/ToastProvider';
import { LowCreditsAlert, NotConnectedAlert, RepositoryErrorAlert } from './dashboard/alerts';
import { ActiveOperationsCard, RecentActivityCard, UnseenFailuresCard } from './dashboard/JobCards';
import { ServiceCards } from './dashboard/ServiceCards';
import { QuickLinks, StatusTiles } from './dashboard/tiles';
import { useDashboardData, useUnseenFailures } from './dashboard/useDashboardData';
import { BackupStatusCard, BackupWarning } from './shared/BackupStatusCard';
import { activeJobs, recentJobs } from './shared/jobs';
import { ScreenPage } from './shared/ScreenPage';

export function DashboardScreen() {
  const backend = useBackend();
  const { isConnected, status, account } = backend;
  const toast = useToast();
  const { jobs, credentials, schedules, jobsLoading } = useDashboardData();
  const failures = useUnseenFailures(jobs);

  const refresh = async () => {
    try {
      await backend.refresh();
    } finally {
      toast.success('Dashboard refreshed');
    }
  };

  const repositoryError = status?.repository?.error?.trim() || null;

  return (
    <ScreenPage title="Dashboard" subtitle="Overview of your backup status" onRefresh={refresh}>
      <NotConnectedAlert connected={isConnected} />
      <RepositoryErrorAlert error={repositoryError} />
      {!jobsLoading && <BackupWarning jobs={jobs} schedules={schedules} />}
      <UnseenFailuresCard jobs={failures.unseen} onMarkSeen={failures.markSeen} />
      <ActiveOperationsCard jobs={activeJobs(jobs)} />
      <StatusTiles credentials={credentials} repositoryError={repositoryError} />
      <ServiceCards />
      {!jobsLoading && <BackupStatusCard jobs={jobs} schedules={schedules} />}
      <QuickLinks />
      <RecentActivityCard jobs={recentJobs(jobs)} loading={jobsLoading} />
      <LowCreditsAlert account={account} />
    </ScreenPage>
  );
}
