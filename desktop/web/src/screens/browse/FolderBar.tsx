import { ArrowUp } from 'lucide-react';
import { IconButton } from '../../components';
import { breadcrumbs, parentOf } from './paths';

/** The button up to the parent folder and the breadcrumbs of the folder shown. */
export function FolderBar({ path, onOpen }: { path: string; onOpen: (path: string) => void }) {
  const crumbs = breadcrumbs(path);
  return (
    <div className="flex items-center gap-2">
      <IconButton
        icon={ArrowUp}
        title="Parent folder"
        label="Parent folder"
        disabled={path === '/'}
        onClick={() => onOpen(parentOf(path))}
      />
      <nav aria-label="Folder path" className="min-w-0 flex-1">
        <ol className="flex flex-wrap items-center gap-1 text-sm">
          {crumbs.map((crumb, index) => (
            <li key={crumb.path} className="flex items-center gap-1">
              {index > 0 && (
                <span aria-hidden="true" className="text-slate-400">
                  /
                </span>
              )}
              {index === crumbs.length - 1 ? (
                <span aria-current="location" className="font-mono font-medium">
                  {crumb.label}
                </span>
              ) : (
                <button
                  type="button"
                  className="font-mono text-primary-700 underline-offset-2 hover:underline dark:text-primary-300"
                  onClick={() => onOpen(crumb.path)}
                >
                  {crumb.label}
                </button>
              )}
            </li>
          ))}
        </ol>
      </nav>
    </div>
  );
}
