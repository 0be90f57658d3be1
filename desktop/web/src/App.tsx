import { BrowserRouter } from 'react-router-dom';
import { ErrorBoundary } from './layout/ErrorBoundary';
import { StartupGate } from './layout/StartupGate';
import { BackendProvider } from './state/BackendProvider';
import { ToastProvider } from './state/ToastProvider';
import { UpdateProvider } from './state/UpdateProvider';

/** The whole interface, outermost first: router, fault screen, toasts, backend, updates, gate. */
export function App() {
  return (
    <BrowserRouter>
      <ErrorBoundary>
        <ToastProvider>
          <BackendProvider>
            <UpdateProvider>
              <StartupGate />
            </UpdateProvider>
          </BackendProvider>
        </ToastProvider>
      </ErrorBoundary>
    </BrowserRouter>
  );
}
