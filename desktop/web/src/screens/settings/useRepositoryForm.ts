import { useEffect, useState } from 'react';
import { APIError, errorMessage } from '../../api';
import type { RepositoryResponse } from '../../api/types';
import { useBackend } from '../../state/BackendProvider';
import { useToast } from '../../state/ToastProvider';
import type { RepositoryForm } from './repositoryForm';
import { formFor, updateFor } from './repositoryForm';

export const NOT_SUPPORTED =
  'Not supported by this daemon: it cannot show or change where backups are kept.';

const notFound = (failure: unknown) => failure instanceof APIError && failure.status === 404;

/**
 * Where backups are kept, as the daemon reports it, and the dialog that
 * changes it. Passwords typed there go to the daemon only.
 */
export function useRepositoryForm() {
  const { setRepository } = useBackend();
  const toast = useToast();
  const location = useRepositoryLocation();
  const [dialogOpen, setDialogOpen] = useState(false);
  const [form, setForm] = useState<RepositoryForm>(() => formFor(null));
  const [formError, setFormError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const change = (patch: Partial<RepositoryForm>) => setForm((old) => ({ ...old, ...patch }));

  const open = () => {
    setForm(formFor(location.repository));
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
      location.setRepository(reply);
      close();
      toast.success(
        reply.created
          ? `Created a new repository at ${reply.location ?? update.location}`
          : `Backups now go to ${reply.location ?? update.location}`,
      );
    } catch (failure) {
      if (notFound(failure)) {
        location.setUnsupported(true);
        close();
        toast.error(NOT_SUPPORTED);
      } else {
        setFormError(errorMessage(failure, 'The repository location could not be changed'));
      }
    } finally {
      setSaving(false);
    }
  };

  return {
    ...location,
    dialogOpen,
    form,
    formError,
    setFormError,
    saving,
    change,
    open,
    close,
    save,
  };
}

export type RepositoryEditor = ReturnType<typeof useRepositoryForm>;

/**
 * The location, loaded on its own so that a daemon without the endpoint (404)
 * leaves the rest of the settings usable: it is then `unsupported`.
 */
function useRepositoryLocation() {
  const { getRepository } = useBackend();
  const [repository, setRepository] = useState<RepositoryResponse | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [unsupported, setUnsupported] = useState(false);

  useEffect(() => {
    let current = true;
    getRepository()
      .then((reply) => current && setRepository(reply))
      .catch((failure) => {
        if (!current) return;
        if (notFound(failure)) setUnsupported(true);
        else setLoadError(errorMessage(failure, 'Failed to load the repository location'));
      });
    return () => {
      current = false;
    };
  }, [getRepository]);

  return { repository, setRepository, loadError, unsupported, setUnsupported };
}
