import { useCallback, useState } from 'react';
import type {
  ConfigResponse,
  ModeResponse,
  PathInfo,
  RetentionResponse,
  SchedulesResponse,
} from '../api/types';
import { MessageAlert, ScreenSpinner } from '../components';
import { useBackend } from '../state/BackendProvider';
import { PathsCard } from './backup/PathsCard';
import { BackgroundServiceCard } from './settings/BackgroundServiceCard';
import { ConfigurationCard } from './settings/ConfigurationCard';
import { ModeCard } from './settings/ModeCard';
import { RetentionCard } from './settings/RetentionCard';
import { SchedulesCard } from './settings/SchedulesCard';
import { UpdatesCard } from './settings/UpdatesCard';
import { ScreenTitle } from './shared/ScreenTitle';
import { useScreenData } from './shared/useScreenData';

/**
 * Everything the user configures in the daemon from the desktop. Loaded once
 * on entering, all or nothing; each action then reloads only what it changed.
 */
export function SettingsScreen() {
  const { getPaths, getRetention, getConfig, getMode, listSchedules } = useBackend();
  const [paths, setPaths] = useState<PathInfo[]>([]);
  const [retention, setRetention] = useState<RetentionResponse | null>(null);
  const [config, setConfig] = useState<ConfigResponse | null>(null);
  const [mode, setMode] = useState<ModeResponse | null>(null);
  const [schedules, setSchedules] = useState<SchedulesResponse>({});
  const [pageError, setPageError] = useState<string | null>(null);
  const [pageSuccess, setPageSuccess] = useState<string | null>(null);

  const load = useCallback(
    () => Promise.all([getPaths(), getRetention(), getConfig(), getMode(), listSchedules()]),
    [getPaths, getRetention, getConfig, getMode, listSchedules],
  );
  const loading = useScreenData(
    load,
    ([pathReply, retentionReply, configReply, modeReply, scheduleReply]) => {
      setPaths(pathReply.paths ?? []);
      setRetention(retentionReply);
      setConfig(configReply);
      setMode(modeReply);
      setSchedules(scheduleReply ?? {});
    },
    setPageError,
    'Failed to load settings',
  );

  if (loading) return <ScreenSpinner label="Loading settings" />;

  return (
    <div className="space-y-6">
      <ScreenTitle title="Settings" subtitle="Configure your backup preferences" />

      <MessageAlert type="error" message={pageError} onClose={setPageError} />
      <MessageAlert type="success" message={pageSuccess} onClose={setPageSuccess} />

      <PathsCard
        paths={paths}
        onPathsChange={setPaths}
        onSuccess={setPageSuccess}
        onError={setPageError}
      />
      <RetentionCard retention={retention} mode={mode} />
      <ModeCard mode={mode} onModeChange={setMode} onConfigChange={setConfig} />
      <ConfigurationCard config={config} onConfigChange={setConfig} />
      <SchedulesCard schedules={schedules} onSchedulesChange={setSchedules} />
      <BackgroundServiceCard />
      <UpdatesCard />
    </div>
  );
}
