import { useEffect, useState } from 'react';
import type { ReactNode } from 'react';
import { Menu, X } from 'lucide-react';
import { cx } from '../components/cx';
import { useFailedJobWatch } from '../state/jobAlerts';
import { Brand, Sidebar } from './Sidebar';
import { SimulationBanner } from './SimulationBanner';
import { UpdateBanner } from './UpdateBanner';

/**
 * The frame around every screen once an account exists: a fixed sidebar from
 * 1024 px, a top bar with a sliding menu below that, the update banner above
 * the current screen.
 */
export function MainLayout({ children }: { children: ReactNode }) {
  const [menuOpen, setMenuOpen] = useState(false);
  useFailedJobWatch();
  const closeMenu = () => setMenuOpen(false);

  useEffect(() => {
    if (!menuOpen) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setMenuOpen(false);
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, [menuOpen]);

  return (
    <div className="min-h-screen bg-slate-50 dark:bg-slate-900">
      <a
        href="#main-content"
        className="sr-only z-50 rounded-lg bg-white px-4 py-2 font-medium text-slate-900 shadow-lg focus:not-sr-only focus:fixed focus:top-2 focus:left-2"
      >
        Skip to content
      </a>
      <header className="sticky top-0 z-40 flex h-16 items-center justify-between bg-slate-900 px-4 text-white lg:hidden dark:bg-slate-950">
        <Brand />
        <button
          type="button"
          onClick={() => setMenuOpen((open) => !open)}
          aria-label="Toggle menu"
          aria-expanded={menuOpen}
          aria-controls="main-sidebar"
          className="rounded-lg p-2 hover:bg-slate-800 focus-visible:outline-primary-300"
        >
          {menuOpen ? (
            <X className="h-6 w-6" aria-hidden="true" />
          ) : (
            <Menu className="h-6 w-6" aria-hidden="true" />
          )}
        </button>
      </header>

      <div
        className={cx(
          'fixed inset-x-0 top-16 bottom-0 z-30 bg-black/50 backdrop-blur-sm transition-opacity duration-200 ease-in-out lg:hidden',
          menuOpen ? 'opacity-100' : 'pointer-events-none opacity-0',
        )}
        onClick={closeMenu}
        aria-hidden="true"
        data-testid="menu-backdrop"
      />

      <aside
        id="main-sidebar"
        className={cx(
          'fixed top-16 right-0 bottom-0 z-40 w-64 transition-all duration-200 ease-in-out',
          'lg:top-0 lg:right-auto lg:left-0 lg:visible lg:translate-x-0 lg:border-r lg:border-slate-800',
          menuOpen ? 'visible translate-x-0' : 'invisible translate-x-full',
        )}
      >
        <Sidebar onNavigate={closeMenu} />
      </aside>

      <main id="main-content" tabIndex={-1} className="p-4 outline-none sm:p-6 lg:ml-64 lg:p-8">
        <SimulationBanner />
        <UpdateBanner />
        {children}
      </main>
    </div>
  );
}
