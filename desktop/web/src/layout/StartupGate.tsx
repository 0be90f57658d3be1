import { useCallback, useEffect, useState } from 'react';
import { HostUnsupportedError, getSidecarStatus, isDesktop, restartSidecar } from '../host';
import type { SidecarStatus } from '../host';
import type { BackendSnapshot } from '../state/BackendProvider';
import { useBackend } from '../state/BackendProvider';
import { usePolling } from '../state/usePolling';
import { ConnectionErrorScreen } from './ConnectionErrorScreen';
import { MainLayout } from './MainLayout';
import { MainRoutes, SetupRoutes } from './routes';
import { SetupHoldContext } from './setupHold';
import { WaitingScreen } from './WaitingScreen';

export type GateView = 'waiting' | 'connection-error' | 'setup' | 'main';

/** What ends the wait for a daemon that never answered: the shell's word, or the minute ran out. */
export interface StartupProblem {
  /** Set once nothing answered within WAIT_LIMIT_MS, or the daemon the shell started ended. */
  reason: string | null;
}

/** The waiting screen promises "up to a minute". */
export const WAIT_LIMIT_MS = 60_000;
/** How often the desktop shell is asked about the daemon it started, while waiting. */
export const SIDECAR_POLL_MS = 2_000;

/** What fills the window for a given shared state; the first matching row decides. */
export function gateView(
  state: BackendSnapshot,
  startup: StartupProblem = { reason: null },
): GateView {
  const failed = state.error !== null || state.status === null;
  if (!state.hasEverConnected && failed && startup.reason !== null && !state.isLoading) {
    return 'connection-error';
  }
  if (state.isLoading || (!state.hasEverConnected && failed)) return 'waiting';
  if (failed) return 'connection-error';
  if (state.account?.status === 'not_registered' || state.status?.backend?.registered === false) {
    return 'setup';
  }
  return 'main';
}

export const CONNECTION_ERROR_FALLBACK = 'Unable to connect to the backup service';

/** The reason the shell gives for a daemon it could not keep running, or null while all is fine. */
export function sidecarProblem(sidecar: SidecarStatus | null): string | null {
  if (!sidecar) return null;
  const reason = sidecar.reason ? `: ${sidecar.reason}` : '';
  if (sidecar.state === 'failed') return `The backup daemon could not be started${reason}`;
  if (sidecar.state === 'exited') {
    const code =
      sidecar.exit_code === null || sidecar.exit_code === undefined
        ? ''
        : ` (exit status ${sidecar.exit_code})`;
    return `The backup daemon exited${code}${reason}`;
  }
  return null;
}

export function timeoutProblem(lastError: string | null): string {
  return `No backup daemon answered within a minute${lastError ? ` (${lastError})` : ''}.`;
}

export function StartupGate() {
  const backend = useBackend();
  const [expired, setExpired] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const [sidecar, setSidecar] = useState<SidecarStatus | null>(null);
  const [askShell, setAskShell] = useState(isDesktop);
  const [setupHeld, setSetupHeld] = useState(false);
  const neverAnswered = !backend.hasEverConnected;

  // The minute the waiting screen promises, counted again from every Retry.
  useEffect(() => {
    if (!neverAnswered) return;
    setExpired(false);
    const timer = setTimeout(() => setExpired(true), WAIT_LIMIT_MS);
    return () => clearTimeout(timer);
  }, [neverAnswered, attempt]);

  usePolling(
    async (signal) => {
      try {
        const reply = await getSidecarStatus();
        if (!signal.aborted) setSidecar(reply);
      } catch (failure) {
        // An older shell cannot tell; only the minute then ends the wait.
        if (failure instanceof HostUnsupportedError) setAskShell(false);
        else console.error('Failed to ask the shell about the daemon:', failure);
      }
    },
    SIDECAR_POLL_MS,
    askShell && neverAnswered,
    { restartKey: attempt },
  );

  const shellReason = sidecarProblem(sidecar);
  const reason = shellReason ?? (expired ? timeoutProblem(backend.error) : null);

  const [retrying, setRetrying] = useState(false);
  const retry = useCallback(async () => {
    setRetrying(true);
    // In the desktop window the shell starts its daemon again if it has ended.
    const restarted = isDesktop ? await restartSidecar() : null;
    setRetrying(false);
    setSidecar(sidecarProblem(restarted) ? restarted : null);
    setAttempt((count) => count + 1);
    void backend.refresh();
  }, [backend]);

  const view = gateView(backend, { reason });
  switch (setupHeld && view === 'main' ? 'setup' : view) {
    case 'waiting':
      return <WaitingScreen />;
    case 'connection-error':
      return (
        <ConnectionErrorScreen
          message={
            backend.hasEverConnected
              ? backend.error || CONNECTION_ERROR_FALLBACK
              : (reason ?? CONNECTION_ERROR_FALLBACK)
          }
          onRetry={() => void retry()}
          retrying={retrying}
        />
      );
    case 'setup':
      return (
        <SetupHoldContext.Provider value={setSetupHeld}>
          <SetupRoutes />
        </SetupHoldContext.Provider>
      );
    case 'main':
      return (
        <MainLayout>
          <MainRoutes />
        </MainLayout>
      );
  }
}
