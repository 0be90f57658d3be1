import { Component } from 'react';
import type { ErrorInfo, ReactNode } from 'react';
import { House, RefreshCw, TriangleExclamationPoint } from 'lucide-react';

interface ErrorBoundaryState {
  failed: boolean;
}

/** Replaces the window's content with the fault screen when drawing fails. */
export class ErrorBoundary extends Component<{ children: ReactNode }, ErrorBoundaryState> {
  state: ErrorBoundaryState = { failed: false };

  static getDerivedStateFromError(): ErrorBoundaryState {
    return { failed: true };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error('ErrorBoundary caught an error:', error, info.componentStack);
  }

  private tryAgain = () => this.setState({ failed: false });

  private goHome = () => {
    this.setState({ failed: false });
    window.location.assign('/');
  };

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="flex min-h-screen items-center justify-center bg-slate-50 p-6 dark:bg-slate-900">
        <div className="card w-full max-w-md p-8 text-center shadow-lg" role="alert">
          <div className="mx-auto flex h-16 w-16 items-center justify-center rounded-full bg-red-100 dark:bg-red-900/40">
            <TriangleExclamationPoint
              className="h-8 w-8 text-red-600 dark:text-red-400"
              aria-hidden="true"
            />
          </div>
          <h1 className="mt-4 text-xl font-semibold">Something went wrong</h1>
          <p className="mt-2 text-slate-600 dark:text-slate-300">
            An unexpected error occurred. This has been logged for investigation.
          </p>
          <div className="mt-6 flex justify-center gap-3">
            <button type="button" className="btn-primary" onClick={this.tryAgain}>
              <RefreshCw className="h-4 w-4" aria-hidden="true" />
              Try Again
            </button>
            <button type="button" className="btn-secondary" onClick={this.goHome}>
              <House className="h-4 w-4" aria-hidden="true" />
              Go Home
            </button>
          </div>
        </div>
      </div>
    );
  }
}
