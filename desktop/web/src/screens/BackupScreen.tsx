import { useState } from 'react';
import { Card, MessageAlert, SkeletonCard, SkeletonRow } from '../components';
import { useBackend } from '../state/BackendProvider';
import { BackupPathsCard, StartBackupCard } from './backup/BackupCards';
import { canStartBackup } from './backup/rules';
import { useBackupState } from './backup/useBackupState';
import { useStartBackup } from './backup/useStartBackup';
import { ActiveJobCard } from './shared/ActiveJobCard';
import { BackupStatusCard, BackupWarning } from './shared/BackupStatusCard';
import { ScreenPage } from './shared/ScreenPage';

const TITLE = 'Backup';
const SUBTITLE = 'Create encrypted backups of your files';

export function BackupScreen() {
  const { account } = useBackend();
  const [error, setError] = useState<string | null>(null);
  const { loading, paths, jobs, schedules, activeJob, setActiveJob, cancel } =
    useBackupState(setError);
  const { starting, start } = useStartBackup({ paths, onStarted: setActiveJob, onError: setError });

  if (loading) {
    return (
      <ScreenPage title={TITLE} subtitle={SUBTITLE}>
        <SkeletonCard className="h-48" />
        <Card title="Backup Paths">
          <SkeletonRow />
          <SkeletonRow />
          <SkeletonRow />
        </Card>
      </ScreenPage>
    );
  }

  return (
    <ScreenPage title={TITLE} subtitle={SUBTITLE}>
      <MessageAlert type="error" message={error} onClose={setError} />
      {!activeJob && <BackupWarning jobs={jobs} schedules={schedules} />}
      <ActiveJobCard kind="backup" job={activeJob} onCancel={cancel} />
      <BackupStatusCard jobs={jobs} schedules={schedules} />
      <BackupPathsCard paths={paths} />
      <StartBackupCard
        paths={paths}
        account={account}
        ready={canStartBackup({ paths, account, activeJob, starting })}
        starting={starting}
        onStart={start}
      />
    </ScreenPage>
  );
}
