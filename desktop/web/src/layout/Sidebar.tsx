import { NavLink } from 'react-router-dom';
import { RefreshCw, Shield, Wifi, WifiOff } from 'lucide-react';
import { cx } from '../components/cx';
import { useBackend } from '../state/BackendProvider';
import { NAVIGATION } from './navigation';

/** Shown when the daemon reports an empty version. */
const FALLBACK_VERSION = '0.1.0';

export function Brand({ className }: { className?: string }) {
  return (
    <div className={cx('flex items-center gap-2', className)}>
      <Shield className="h-6 w-6 text-primary-400" aria-hidden="true" />
      <span className="font-semibold">Quillmoor</span>
    </div>
  );
}

export interface SidebarProps {
  /** Runs after a navigation entry is chosen (closes the sliding menu). */
  onNavigate?: () => void;
}

export function Sidebar({ onNavigate }: SidebarProps) {
  const { isConnected, status, refresh } = useBackend();
  return (
    <div className="flex h-full flex-col bg-slate-900 text-white dark:bg-slate-950">
      {/* Below 1024 px the top bar carries the brand instead. */}
      <Brand className="hidden h-16 shrink-0 px-6 lg:flex" />
      <nav aria-label="Main" className="flex-1 space-y-1 overflow-y-auto px-3 py-4">
        {NAVIGATION.map(({ label, path, Icon }) => (
          <NavLink
            key={path}
            to={path}
            end
            onClick={onNavigate}
            className={({ isActive }) =>
              cx(
                'flex min-h-11 items-center gap-3 rounded-lg px-3 py-2 text-sm font-medium transition-colors focus-visible:outline-primary-300',
                isActive
                  ? 'bg-primary-600 text-white'
                  : 'text-slate-300 hover:bg-slate-800 hover:text-white',
              )
            }
          >
            <Icon className="h-5 w-5 shrink-0" aria-hidden="true" />
            {label}
          </NavLink>
        ))}
      </nav>
      <div className="border-t border-slate-700/70 px-4 py-4">
        <div className="flex items-center justify-between gap-2">
          <span className="flex items-center gap-2 text-sm" data-testid="connection-indicator">
            {isConnected ? (
              <>
                <Wifi className="h-4 w-4 text-green-400" aria-hidden="true" />
                <span className="text-green-400">Connected</span>
              </>
            ) : (
              <>
                <WifiOff className="h-4 w-4 text-red-400" aria-hidden="true" />
                <span className="text-red-400">Disconnected</span>
              </>
            )}
          </span>
          <button
            type="button"
            onClick={() => void refresh()}
            title="Refresh"
            aria-label="Refresh"
            className="rounded-lg p-2 text-slate-400 transition-colors hover:bg-slate-800 hover:text-white focus-visible:outline-primary-300"
          >
            <RefreshCw className="h-4 w-4" aria-hidden="true" />
          </button>
        </div>
        {status && (
          <p className="mt-2 text-xs text-slate-400">v{status.version || FALLBACK_VERSION}</p>
        )}
      </div>
    </div>
  );
}
