import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { expect, test, vi } from 'vitest';
import { APIError } from '../../api';
import type { RepositoryResponse, RepositoryUpdateRequest } from '../../api/types';
import { renderWithProviders } from '../../test/render';
import { RepositorySection } from './RepositorySection';

const PEM = '-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----';

const REST: RepositoryResponse = {
  kind: 'rest',
  location: 'rest:https://alice:***@10.0.0.1:8443/alice/',
  username: 'alice',
  has_password: true,
  cacert: true,
  default: false,
};

function renderSection(
  current: RepositoryResponse | Error,
  reply: (update: RepositoryUpdateRequest) => Promise<RepositoryResponse> = async () => REST,
) {
  const getRepository = vi.fn(async () => {
    if (current instanceof Error) throw current;
    return current;
  });
  const setRepository = vi.fn(reply);
  renderWithProviders(<RepositorySection />, { backend: { getRepository, setRepository } });
  return { getRepository, setRepository };
}

const dialog = () => screen.getByRole('dialog');
const field = (name: RegExp) => within(dialog()).getByLabelText(name);
const type = (name: RegExp, value: string) => fireEvent.change(field(name), { target: { value } });
const save = () => fireEvent.click(within(dialog()).getByRole('button', { name: 'Save Location' }));

test('shows the kind and the location with its password as *** and no secret fields', async () => {
  renderSection(REST);
  expect((await screen.findByTestId('repository-kind')).textContent).toBe('REST server');
  expect(screen.getByTestId('repository-location').textContent).toBe(
    'rest:https://alice:***@10.0.0.1:8443/alice/',
  );
  const details = within(screen.getByLabelText('Repository location'));
  expect(details.getByText('alice')).toBeTruthy();
  expect(details.getAllByText('saved')).toHaveLength(2);

  // Editing starts from the address without the user part and an empty password.
  fireEvent.click(screen.getByRole('button', { name: /Change/ }));
  expect((field(/Server address/) as HTMLInputElement).value).toBe('https://10.0.0.1:8443/alice/');
  expect((field(/User/) as HTMLInputElement).value).toBe('alice');
  expect((field(/Password/) as HTMLInputElement).value).toBe('');
  expect((field(/Password/) as HTMLInputElement).type).toBe('password');
});

test('a REST server over HTTPS is sent with user, password and the certificate to trust', async () => {
  const { setRepository } = renderSection(
    { kind: 'local', location: '/home/me/.local/share/stashwick/repo', default: true },
    async () => ({ ...REST, created: true }),
  );
  fireEvent.click(await screen.findByRole('button', { name: /Change/ }));
  fireEvent.change(field(/Kind/), { target: { value: 'rest' } });
  type(/Server address/, 'https://10.0.0.1:8443/alice/');
  type(/User/, 'alice');
  type(/Password/, 'p@ss:word');
  type(/Certificate to trust/, PEM);
  save();
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  expect(setRepository).toHaveBeenCalledWith({
    location: 'rest:https://10.0.0.1:8443/alice/',
    username: 'alice',
    password: 'p@ss:word',
    cacert_pem: PEM + '\n',
    create: true,
  });
  expect(
    await screen.findByText(
      'Created a new repository at rest:https://alice:***@10.0.0.1:8443/alice/',
    ),
  ).toBeTruthy();
  expect(screen.getByTestId('repository-kind').textContent).toBe('REST server');
  expect(document.body.textContent).not.toContain('p@ss:word');
});

test('input that cannot be right is refused before anything is sent', async () => {
  const { setRepository } = renderSection({ kind: 'local', location: '/r', default: true });
  fireEvent.click(await screen.findByRole('button', { name: /Change/ }));
  const cases: Array<[string, Record<string, string>, string]> = [
    ['local', { Folder: 'backups' }, 'absolute path'],
    ['rest', { 'Server address': 'nas.home/alice' }, 'https://HOST:PORT/NAME/'],
    ['rest', { 'Server address': 'https://a:b@nas/x/' }, 'Leave the user and password out'],
    ['rest', { 'Server address': 'https://nas/x/', User: 'alice' }, 'Enter the password for alice'],
    ['rest', { 'Server address': 'http://nas/x/', 'Certificate to trust': PEM }, ''],
    ['sftp', { 'SFTP location': 'nas:/srv' }, 'USER@HOST:/PATH'],
  ];
  for (const [kind, values, message] of cases) {
    fireEvent.change(field(/Kind/), { target: { value: kind } });
    for (const [label, value] of Object.entries(values)) {
      // The certificate field exists only for https addresses.
      const input = within(dialog()).queryByLabelText(new RegExp(label));
      if (input) fireEvent.change(input, { target: { value } });
    }
    if (!message) continue;
    save();
    expect(within(dialog()).getByText(new RegExp(message.replace(/[/]/g, '\\/')))).toBeTruthy();
  }
  expect(setRepository).not.toHaveBeenCalled();
});

test("the daemon's refusal stays in the dialog and changes nothing shown", async () => {
  renderSection(REST, async () => {
    throw new APIError(
      'cannot open the repository: unexpected HTTP response (401): 401 Unauthorized',
      502,
      'REPOSITORY_UNAVAILABLE',
    );
  });
  fireEvent.click(await screen.findByRole('button', { name: /Change/ }));
  type(/Password/, 'wrong');
  save();
  expect(await within(dialog()).findByText(/401 Unauthorized/)).toBeTruthy();
  expect(screen.getByTestId('repository-location').textContent).toBe(REST.location);
});

test('a daemon without the endpoint is reported as not supported', async () => {
  renderSection(new APIError('not found', 404));
  expect(await screen.findByText(/Not supported by this daemon/)).toBeTruthy();
  expect((screen.getByRole('button', { name: /Change/ }) as HTMLButtonElement).disabled).toBe(true);
});
