import { useId } from 'react';
import { HardDrive } from 'lucide-react';
import type { RepositoryResponse } from '../../api/types';
import { DetailRow } from '../../components';
import { RepositoryDialog } from './RepositoryDialog';
import { KIND_LABELS } from './repositoryForm';
import { NOT_SUPPORTED, useRepositoryForm } from './useRepositoryForm';

/**
 * Where backups are kept: a local folder, a REST repository server or an SFTP
 * server, with the server's user, password and a certificate to trust. Part of
 * the backup configuration card, loaded on its own so that a daemon without the
 * endpoint (404) leaves the rest of the settings usable. Passwords go to the
 * daemon only; they are never read back or shown.
 */
export function RepositorySection() {
  const editor = useRepositoryForm();
  const { repository, unsupported, loadError } = editor;
  const ids = useId();

  return (
    <div className="mt-4 border-t border-slate-200 pt-4 dark:border-slate-700">
      <div className="flex items-center justify-between gap-4">
        <h3 className="text-sm font-medium" id={`${ids}-title`}>
          Repository
        </h3>
        <button
          type="button"
          className="btn-secondary btn-sm"
          onClick={editor.open}
          disabled={!repository}
          aria-describedby={`${ids}-title`}
        >
          <HardDrive className="h-4 w-4" aria-hidden="true" />
          Change
        </button>
      </div>
      {unsupported && (
        <p className="mt-2 text-sm text-slate-500 dark:text-slate-400">{NOT_SUPPORTED}</p>
      )}
      {loadError && <p className="mt-2 text-sm text-red-600 dark:text-red-400">{loadError}</p>}
      {repository && <RepositoryFacts repository={repository} />}
      <RepositoryDialog editor={editor} ids={ids} />
    </div>
  );
}

/** The location as the daemon reports it; a server's password and certificate only as "saved". */
function RepositoryFacts({ repository }: { repository: RepositoryResponse }) {
  const kind = repository.kind ?? '';
  return (
    <dl className="mt-2 space-y-1 text-sm" aria-label="Repository location">
      <DetailRow label="Kind" valueClassName="" valueTestId="repository-kind">
        {KIND_LABELS[kind] ?? kind}
      </DetailRow>
      <DetailRow
        label="Location"
        valueClassName="font-mono break-all"
        valueTestId="repository-location"
      >
        {repository.location}
        {repository.default ? ' (default)' : ''}
      </DetailRow>
      {kind === 'rest' && (
        <>
          <DetailRow label="User" valueClassName="">
            {repository.username || 'none'}
          </DetailRow>
          <DetailRow label="Password" valueClassName="">
            {repository.has_password ? 'saved' : 'none'}
          </DetailRow>
          <DetailRow label="Trusted certificate" valueClassName="">
            {repository.cacert ? 'saved' : 'none'}
          </DetailRow>
        </>
      )}
    </dl>
  );
}
