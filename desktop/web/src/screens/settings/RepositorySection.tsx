import { useEffect, useId, useState } from 'react';
import { HardDrive } from 'lucide-react';
import { APIError, errorMessage } from '../../api';
import type { RepositoryResponse } from '../../api/types';
import { BusyButton, DialogButtons, MessageAlert, Modal, SelectField } from '../../components';
import { useBackend } from '../../state/BackendProvider';
import { useToast } from '../../state/ToastProvider';
import type { RepositoryForm, RepositoryKind } from './repositoryForm';
import { KIND_LABELS, formFor, updateFor } from './repositoryForm';

/** The kinds the dialog can set, as its choice names them. */
const KINDS: Array<[RepositoryKind, string]> = [
  ['local', 'Local folder (or a mounted disk)'],
  ['rest', 'REST server (rclone serve restic, rest-server)'],
  ['sftp', 'SFTP server'],
];

const NOT_SUPPORTED =
  'Not supported by this daemon: it cannot show or change where backups are kept.';

/**
 * Where backups are kept: a local folder, a REST repository server or an SFTP
 * server, with the server's user, password and a certificate to trust. Part of
 * the backup configuration card, loaded on its own so that a daemon without the
 * endpoint (404) leaves the rest of the settings usable. Passwords go to the
 * daemon only; they are never read back or shown.
 */
export function RepositorySection() {
  const { getRepository, setRepository } = useBackend();
  const toast = useToast();
  const [repository, setRepositoryState] = useState<RepositoryResponse | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [unsupported, setUnsupported] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [form, setForm] = useState<RepositoryForm>(() => formFor(null));
  const [formError, setFormError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const ids = useId();

  useEffect(() => {
    let current = true;
    getRepository()
      .then((reply) => current && setRepositoryState(reply))
      .catch((failure) => {
        if (!current) return;
        if (failure instanceof APIError && failure.status === 404) setUnsupported(true);
        else setLoadError(errorMessage(failure, 'Failed to load the repository location'));
      });
    return () => {
      current = false;
    };
  }, [getRepository]);

  const change = (patch: Partial<RepositoryForm>) => setForm((old) => ({ ...old, ...patch }));

  const open = () => {
    setForm(formFor(repository));
    setFormError(null);
    setDialogOpen(true);
  };

  const close = () => {
    setDialogOpen(false);
    // Nothing typed as a password outlives the dialog.
    setForm(formFor(null));
  };

  const save = async () => {
    const update = updateFor(form);
    if (typeof update === 'string') {
      setFormError(update);
      return;
    }
    setSaving(true);
    setFormError(null);
    try {
      const reply = await setRepository(update);
      setRepositoryState(reply);
      close();
      toast.success(
        reply.created
          ? `Created a new repository at ${reply.location ?? update.location}`
          : `Backups now go to ${reply.location ?? update.location}`,
      );
    } catch (failure) {
      if (failure instanceof APIError && failure.status === 404) {
        setUnsupported(true);
        close();
        toast.error(NOT_SUPPORTED);
      } else {
        setFormError(errorMessage(failure, 'The repository location could not be changed'));
      }
    } finally {
      setSaving(false);
    }
  };

  const kind = repository?.kind ?? '';
  const https = form.kind === 'rest' && /^(rest:)?https:/.test(form.address.trim());

  return (
    <div className="mt-4 border-t border-slate-200 pt-4 dark:border-slate-700">
      <div className="flex items-center justify-between gap-4">
        <h3 className="text-sm font-medium" id={`${ids}-title`}>
          Repository
        </h3>
        <button
          type="button"
          className="btn-secondary btn-sm"
          onClick={open}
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
      {repository && (
        <dl className="mt-2 space-y-1 text-sm" aria-label="Repository location">
          <div className="flex justify-between gap-4">
            <dt className="text-slate-500 dark:text-slate-400">Kind</dt>
            <dd data-testid="repository-kind">{KIND_LABELS[kind] ?? kind}</dd>
          </div>
          <div className="flex justify-between gap-4">
            <dt className="text-slate-500 dark:text-slate-400">Location</dt>
            <dd className="font-mono break-all" data-testid="repository-location">
              {repository.location}
              {repository.default ? ' (default)' : ''}
            </dd>
          </div>
          {kind === 'rest' && (
            <>
              <div className="flex justify-between gap-4">
                <dt className="text-slate-500 dark:text-slate-400">User</dt>
                <dd>{repository.username || 'none'}</dd>
              </div>
              <div className="flex justify-between gap-4">
                <dt className="text-slate-500 dark:text-slate-400">Password</dt>
                <dd>{repository.has_password ? 'saved' : 'none'}</dd>
              </div>
              <div className="flex justify-between gap-4">
                <dt className="text-slate-500 dark:text-slate-400">Trusted certificate</dt>
                <dd>{repository.cacert ? 'saved' : 'none'}</dd>
              </div>
            </>
          )}
        </dl>
      )}

      <Modal isOpen={dialogOpen} onClose={close} title="Repository Location" size="lg">
        <div className="space-y-4">
          <MessageAlert type="error" message={formError} onClose={setFormError} />
          <SelectField
            id={`${ids}-kind`}
            label="Kind"
            value={form.kind}
            options={KINDS}
            onChange={(kind) => change({ kind, address: '' })}
          />
          <div>
            <label className="label" htmlFor={`${ids}-address`}>
              {form.kind === 'local'
                ? 'Folder'
                : form.kind === 'rest'
                  ? 'Server address'
                  : 'SFTP location'}
            </label>
            <input
              id={`${ids}-address`}
              className="input font-mono"
              value={form.address}
              spellCheck={false}
              placeholder={
                form.kind === 'local'
                  ? '/media/backup/stashwick'
                  : form.kind === 'rest'
                    ? 'https://nas.home:8000/alice/'
                    : 'alice@nas.home:/srv/backups/alice'
              }
              onChange={(event) => change({ address: event.target.value })}
            />
            {form.kind === 'sftp' && (
              <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">
                The daemon logs in with its user&apos;s SSH key; the server must be in that
                user&apos;s known_hosts.
              </p>
            )}
          </div>
          {form.kind === 'rest' && (
            <>
              <div className="grid gap-4 sm:grid-cols-2">
                <div>
                  <label className="label" htmlFor={`${ids}-user`}>
                    User
                  </label>
                  <input
                    id={`${ids}-user`}
                    className="input"
                    value={form.username}
                    autoComplete="off"
                    spellCheck={false}
                    onChange={(event) => change({ username: event.target.value })}
                  />
                </div>
                <div>
                  <label className="label" htmlFor={`${ids}-password`}>
                    Password
                  </label>
                  <input
                    id={`${ids}-password`}
                    className="input"
                    type="password"
                    value={form.password}
                    autoComplete="new-password"
                    onChange={(event) => change({ password: event.target.value })}
                  />
                </div>
              </div>
              {https && (
                <div>
                  <label className="label" htmlFor={`${ids}-cacert`}>
                    Certificate to trust (PEM)
                  </label>
                  <textarea
                    id={`${ids}-cacert`}
                    className="input font-mono text-xs"
                    rows={4}
                    spellCheck={false}
                    placeholder="-----BEGIN CERTIFICATE-----"
                    value={form.cacert}
                    onChange={(event) => change({ cacert: event.target.value })}
                  />
                  <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">
                    Only for a server with a self-signed certificate: paste the certificate you got
                    from its owner. Left empty,{' '}
                    {repository?.cacert
                      ? 'the saved one is kept'
                      : 'the system\u2019s authorities are used'}
                    .
                  </p>
                  {repository?.cacert && (
                    <label className="mt-2 flex items-center gap-2 text-sm">
                      <input
                        type="checkbox"
                        checked={form.forgetCacert}
                        onChange={(event) => change({ forgetCacert: event.target.checked })}
                      />
                      Forget the saved certificate
                    </label>
                  )}
                </div>
              )}
            </>
          )}
          <p className="text-sm text-slate-500 dark:text-slate-400">
            The daemon opens the repository with your backup key and creates it when it is empty.
            Snapshots in the previous repository stay where they are.
          </p>
          <DialogButtons onCancel={close}>
            <BusyButton
              className="btn-primary"
              busy={saving}
              busyText="Connecting..."
              onClick={save}
            >
              Save Location
            </BusyButton>
          </DialogButtons>
        </div>
      </Modal>
    </div>
  );
}
