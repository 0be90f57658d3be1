// Renders a screen inside every provider it needs, with a fixed shared state
// instead of a live daemon, at a chosen route.
import { render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { MemoryRouter } from 'react-router-dom';
import { vi } from 'vitest';
import type { BackendState } from '../state/BackendProvider';
import { BackendContextProvider, backendOperations } from '../state/BackendProvider';
import { ToastProvider } from '../state/ToastProvider';
import type { UpdatesValue } from '../state/UpdateProvider';
import { UpdateContextProvider } from '../state/UpdateProvider';

export interface RenderOptions {
  route?: string;
  /** Members of the shared backend state to set; the rest is a connected, registered daemon. */
  backend?: Partial<BackendState>;
  updates?: Partial<UpdatesValue>;
}

export function connectedBackend(overrides: Partial<BackendState> = {}): BackendState {
  return {
    isConnected: true,
    hasEverConnected: true,
    isLoading: false,
    error: null,
    status: { status: 'running', version: '0.9.1', backend: { registered: true } },
    torStatus: null,
    serverStatus: null,
    account: { status: 'active', credits_remaining: 3 },
    ...backendOperations,
    refresh: vi.fn(async () => {}),
    ...overrides,
  };
}

export function renderWithProviders(ui: ReactElement, options: RenderOptions = {}) {
  const backend = connectedBackend(options.backend);
  const updates: UpdatesValue = {
    state: null,
    loading: false,
    error: null,
    refresh: vi.fn(async () => {}),
    install: vi.fn(async () => {}),
    setAutoUpdate: vi.fn(async () => {}),
    ...options.updates,
  };
  const result = render(
    <MemoryRouter initialEntries={[options.route ?? '/']}>
      <ToastProvider>
        <BackendContextProvider value={backend}>
          <UpdateContextProvider value={updates}>{ui}</UpdateContextProvider>
        </BackendContextProvider>
      </ToastProvider>
    </MemoryRouter>,
  );
  return { ...result, backend, updates };
}
