import {
  Field,
  FormDialogButtons,
  MessageAlert,
  Modal,
  SelectField,
  TextField,
} from '../../components';
import type { RepositoryKind } from './repositoryForm';
import type { RepositoryEditor } from './useRepositoryForm';

/** The kinds the dialog can set, as its choice names them. */
const KINDS: Array<[RepositoryKind, string]> = [
  ['local', 'Local folder (or a mounted disk)'],
  ['rest', 'REST server (rclone serve restic, rest-server)'],
  ['sftp', 'SFTP server'],
];

/** What the address field is called, and an example, for each kind. */
const ADDRESS: Record<RepositoryKind, { label: string; placeholder: string }> = {
  local: { label: 'Folder', placeholder: '/media/backup/stashwick' },
  rest: { label: 'Server address', placeholder: 'https://nas.home:8000/alice/' },
  sftp: { label: 'SFTP location', placeholder: 'alice@nas.home:/srv/backups/alice' },
};

const SFTP_HINT =
  "The daemon logs in with its user's SSH key; the server must be in that user's known_hosts.";

/** The dialog that moves the backups to another repository. */
export function RepositoryDialog({ editor, ids }: { editor: RepositoryEditor; ids: string }) {
  const { form, change } = editor;
  return (
    <Modal isOpen={editor.dialogOpen} onClose={editor.close} title="Repository Location" size="lg">
      <div className="space-y-4">
        <MessageAlert type="error" message={editor.formError} onClose={editor.setFormError} />
        <SelectField
          id={`${ids}-kind`}
          label="Kind"
          value={form.kind}
          options={KINDS}
          onChange={(kind) => change({ kind, address: '' })}
        />
        <TextField
          id={`${ids}-address`}
          label={ADDRESS[form.kind].label}
          hint={form.kind === 'sftp' ? SFTP_HINT : undefined}
          className="input font-mono"
          value={form.address}
          spellCheck={false}
          placeholder={ADDRESS[form.kind].placeholder}
          onChange={(address) => change({ address })}
        />
        {form.kind === 'rest' && <ServerFields editor={editor} ids={ids} />}
        <p className="text-sm text-slate-500 dark:text-slate-400">
          The daemon opens the repository with your backup key and creates it when it is empty.
          Snapshots in the previous repository stay where they are.
        </p>
        <FormDialogButtons
          onCancel={editor.close}
          busy={editor.saving}
          busyText="Connecting..."
          onSubmit={editor.save}
        >
          Save Location
        </FormDialogButtons>
      </div>
    </Modal>
  );
}

/** A REST server's user and password, and over https a certificate to trust. */
function ServerFields({ editor, ids }: { editor: RepositoryEditor; ids: string }) {
  const { form, change } = editor;
  const https = /^(rest:)?https:/.test(form.address.trim());
  return (
    <>
      <div className="grid gap-4 sm:grid-cols-2">
        <TextField
          id={`${ids}-user`}
          label="User"
          value={form.username}
          autoComplete="off"
          spellCheck={false}
          onChange={(username) => change({ username })}
        />
        <TextField
          id={`${ids}-password`}
          label="Password"
          type="password"
          value={form.password}
          autoComplete="new-password"
          onChange={(password) => change({ password })}
        />
      </div>
      {https && <CertificateField editor={editor} ids={ids} />}
    </>
  );
}

function CertificateField({ editor, ids }: { editor: RepositoryEditor; ids: string }) {
  const { form, change, repository } = editor;
  const hint = (
    <>
      Only for a server with a self-signed certificate: paste the certificate you got from its
      owner. Left empty,{' '}
      {repository?.cacert ? 'the saved one is kept' : 'the system\u2019s authorities are used'}.
    </>
  );
  const forget = repository?.cacert && (
    <label className="mt-2 flex items-center gap-2 text-sm">
      <input
        type="checkbox"
        checked={form.forgetCacert}
        onChange={(event) => change({ forgetCacert: event.target.checked })}
      />
      Forget the saved certificate
    </label>
  );
  return (
    <Field id={`${ids}-cacert`} label="Certificate to trust (PEM)" hint={hint} after={forget}>
      <textarea
        id={`${ids}-cacert`}
        className="input font-mono text-xs"
        rows={4}
        spellCheck={false}
        placeholder="-----BEGIN CERTIFICATE-----"
        value={form.cacert}
        onChange={(event) => change({ cacert: event.target.value })}
      />
    </Field>
  );
}
