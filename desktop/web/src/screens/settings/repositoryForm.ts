import type { RepositoryResponse, RepositoryUpdateRequest } from '../../api/types';

export type RepositoryKind = 'local' | 'rest' | 'sftp';

export const KIND_LABELS: Record<string, string> = {
  local: 'Local folder',
  rest: 'REST server',
  sftp: 'SFTP server',
  s3: 'S3 storage',
  other: 'Other',
};

/** What the repository dialog edits. The password is never filled in from the daemon. */
export interface RepositoryForm {
  kind: RepositoryKind;
  /** local: an absolute folder; rest: http(s)://HOST:PORT/NAME/; sftp: USER@HOST:/PATH. */
  address: string;
  username: string;
  password: string;
  /** PEM text of a certificate to trust; empty keeps the saved one. */
  cacert: string;
  forgetCacert: boolean;
}

/** The dialog's starting values for the location the daemon reports. */
export function formFor(repository: RepositoryResponse | null): RepositoryForm {
  const form: RepositoryForm = {
    kind: 'local',
    address: '',
    username: '',
    password: '',
    cacert: '',
    forgetCacert: false,
  };
  const location = repository?.location ?? '';
  if (repository?.kind === 'rest' && location.startsWith('rest:')) {
    // Leave out the user part ("alice:***@"): the user has a field of its own.
    form.kind = 'rest';
    form.address = location.slice(5).replace(/^(https?:\/\/)[^/@]*@/, '$1');
    form.username = repository.username ?? '';
  } else if (repository?.kind === 'sftp' && location.startsWith('sftp:')) {
    form.kind = 'sftp';
    form.address = location.slice(5);
  } else if (repository?.kind === 'local' && !repository.default) {
    form.address = location.replace(/^local:/, '');
  }
  return form;
}

/** The request for the dialog's values, or the reason they cannot be sent. */
export function updateFor(form: RepositoryForm): RepositoryUpdateRequest | string {
  const address = form.address.trim();
  const username = form.username.trim();
  if (form.kind === 'local') {
    if (!address.startsWith('/'))
      return 'Enter the folder as an absolute path, such as /media/backup.';
    return { location: address, create: true };
  }
  if (form.kind === 'sftp') {
    const bare = address.replace(/^sftp:/, '');
    if (!/^[^@\s]+@[^:\s]+:\S+$/.test(bare)) {
      return 'Enter the SFTP location as USER@HOST:/PATH.';
    }
    return { location: `sftp:${bare}`, create: true };
  }
  const url = address.replace(/^rest:/, '');
  if (!/^https?:\/\/[^\s/]+\/\S*$/.test(url) && !/^https?:\/\/[^\s/]+$/.test(url)) {
    return 'Enter the server address as https://HOST:PORT/NAME/ (or http://).';
  }
  if (/^https?:\/\/[^/]*@/.test(url)) {
    return 'Leave the user and password out of the address; they have fields of their own.';
  }
  const update: RepositoryUpdateRequest = { location: `rest:${url}`, create: true };
  if (username) {
    if (!form.password) return `Enter the password for ${username}.`;
    update.username = username;
    update.password = form.password;
  } else if (form.password) {
    return 'A password needs the user name.';
  }
  const https = url.startsWith('https://');
  if (form.cacert.trim()) {
    if (!https) return 'A certificate is only for a server reached over https://.';
    if (!form.cacert.includes('-----BEGIN CERTIFICATE-----')) {
      return 'The certificate must be in PEM form (-----BEGIN CERTIFICATE-----).';
    }
    update.cacert_pem = form.cacert.trim() + '\n';
  } else if (form.forgetCacert) {
    update.cacert_pem = '';
  }
  return update;
}
