import type { BackendSnapshot } from '../state/BackendProvider';
import { useBackend } from '../state/BackendProvider';
import { ConnectionErrorScreen } from './ConnectionErrorScreen';
import { MainLayout } from './MainLayout';
import { MainRoutes, SetupRoutes } from './routes';
import { WaitingScreen } from './WaitingScreen';

export type GateView = 'waiting' | 'connection-error' | 'setup' | 'main';

/** What fills the window for a given shared state; the first matching row decides. */
export function gateView(state: BackendSnapshot): GateView {
  const failed = state.error !== null || state.status === null;
  if (state.isLoading || (!state.hasEverConnected && failed)) return 'waiting';
  if (failed) return 'connection-error';
  if (state.account?.status === 'not_registered' || state.status?.backend?.registered === false) {
    return 'setup';
  }
  return 'main';
}

export const CONNECTION_ERROR_FALLBACK = 'Unable to connect to the backup service';

export function StartupGate() {
  const backend = useBackend();
  switch (gateView(backend)) {
    case 'waiting':
      return <WaitingScreen />;
    case 'connection-error':
      return (
        <ConnectionErrorScreen
          message={backend.error || CONNECTION_ERROR_FALLBACK}
          onRetry={() => void backend.refresh()}
        />
      );
    case 'setup':
      return <SetupRoutes />;
    case 'main':
      return (
        <MainLayout>
          <MainRoutes />
        </MainLayout>
      );
  }
}
