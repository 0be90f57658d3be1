import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { APIError } from '../api';
import { installFakeFetch } from '../test/fakeFetch';
import type { FakeRoute } from '../test/fakeFetch';
import { renderWithProviders } from '../test/render';
import { AccountScreen } from './AccountScreen';
import { CARD_PURCHASE_URL } from './shared/outsideSites';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const credits = () => screen.getByLabelText('Credits to purchase') as HTMLInputElement;
const method = (name: RegExp) => fireEvent.click(screen.getByRole('button', { name }));

const LTC_INTENT = {
  payment_address: 'ltc1qexampleaddress000',
  expires_at: '2030-01-01T00:00:00Z',
  ltc_zar_rate_locked: '1000',
  credit_price_zar: '200',
};

async function renderAccount(routes: Record<string, FakeRoute> = {}, backend = {}) {
  const daemon = installFakeFetch({
    'POST /account/payment': (body) => ({
      body: {
        payment_address: '44XMRaddress',
        amount_xmr: '0.061300000000',
        credits_requested: (body as { credits_requested: number }).credits_requested,
        expires_at: '2030-01-01T00:00:00Z',
      },
    }),
    'POST /account/payment/ltc': { body: LTC_INTENT },
    'GET /account/payment/ltc/status': { body: { status: 'pending' } },
    ...routes,
  });
  const ops = {
    getCredentials: vi.fn(async () => ({
      data_backend: 's3',
      has_credentials: true,
      access_key_id: 'AKIAOLD',
      bucket_name: 'b1',
    })),
    rotateCredentials: vi.fn(async () => ({ access_key_id: 'AKIANEW', access_key: 'AKIANEW' })),
    ...backend,
  };
  renderWithProviders(<AccountScreen />, { backend: ops });
  await advance(0);
  return { daemon, ...ops };
}

describe('credits and method', () => {
  test('card raises credits to 2 and going back keeps them; typed values are floored and raised', async () => {
    await renderAccount();
    expect(credits().value).toBe('1');
    method(/Card → LTC/);
    expect(credits().value).toBe('2');
    expect(screen.getByText(/minimum of 2 credits/)).toBeTruthy();
    method(/Monero \(XMR\)/);
    expect(credits().value).toBe('2');

    fireEvent.change(credits(), { target: { value: '2.7' } });
    fireEvent.blur(credits());
    expect(credits().value).toBe('2');
    fireEvent.change(credits(), { target: { value: '0' } });
    expect(screen.getByTestId('credits-price').textContent).toBe('= 1 TB/month · $9.99');
    fireEvent.change(credits(), { target: { value: '' } });
    fireEvent.blur(credits());
    expect(credits().value).toBe('1');
    fireEvent.change(credits(), { target: { value: '3' } });
    expect(screen.getByTestId('credits-price').textContent).toBe('= 3 TB/month · $29.97');
  });

  test.each([
    [{ credits_remaining: 2, status: 'active' }, '2.00', '≈ $19.98 value'],
    [null, '0.00', '≈ $0.00 value'],
  ])('account %o shows %s and %s', async (account, shown, value) => {
    await renderAccount({}, { account });
    expect(screen.getByTestId('available-credits').textContent).toBe(shown);
    expect(screen.getByText(value)).toBeTruthy();
  });
});

describe('payment intents', () => {
  test('a Monero intent shows its amount as received; changing credits drops it', async () => {
    const { daemon } = await renderAccount();
    fireEvent.change(credits(), { target: { value: '2' } });
    fireEvent.click(screen.getByRole('button', { name: 'Get XMR Payment Address' }));
    await advance(0);
    expect(daemon.calls.at(-1)).toMatchObject({
      method: 'POST',
      path: '/account/payment',
      body: { credits_requested: 2 },
    });
    const intent = screen.getByTestId('payment-intent');
    expect(within(intent).getByText('0.061300000000 XMR')).toBeTruthy();
    expect(
      (within(intent).getByLabelText('Payment Address (Monero XMR)') as HTMLInputElement).value,
    ).toBe('44XMRaddress');

    fireEvent.change(credits(), { target: { value: '3' } });
    expect(screen.queryByTestId('payment-intent')).toBeNull();
  });

  test('a Litecoin intent without an expected amount shows the computed one and its progress every 15 s', async () => {
    const { daemon } = await renderAccount();
    method(/Litecoin \(LTC\)/);
    fireEvent.change(credits(), { target: { value: '3' } });
    fireEvent.click(screen.getByRole('button', { name: 'Get LTC Payment Address' }));
    await advance(0);
    expect(daemon.calls.find((c) => c.path === '/account/payment/ltc')?.body).toEqual({
      credits: 3,
    });
    expect(screen.getByText('~0.60000000 LTC')).toBeTruthy();
    expect(daemon.count('GET', '/account/payment/ltc/status')).toBe(1);
    expect(screen.queryByText(/Underpaid/)).toBeNull();
    expect(screen.queryByText(/Payment received/)).toBeNull();

    daemon.route({
      'GET /account/payment/ltc/status': {
        body: {
          status: 'underpaid',
          received_amount_ltc: '0.2',
          expected_amount_ltc: 0.6,
          remaining_amount_ltc: '0.40000000',
          remaining_amount_usd: '19.98',
          credits_requested: 3,
        },
      },
    });
    await advance(15_000);
    expect(daemon.count('GET', '/account/payment/ltc/status')).toBe(2);
    const warning = screen.getByText('Underpaid so far.').closest('[data-alert]')!;
    expect(warning.textContent).toBe(
      "Underpaid so far. We've received 0.2 of 0.6 LTC. Send about $19.98 more (≈ 0.40000000 LTC) to the same address above to complete your 3-credit purchase.",
    );

    daemon.route({ 'GET /account/payment/ltc/status': { body: { status: 'sufficient' } } });
    await advance(15_000);
    expect(
      screen.getByText(
        'Payment received — your credits are added once it confirms (≈6 confirmations).',
      ),
    ).toBeTruthy();

    method(/Monero \(XMR\)/);
    await advance(60_000);
    expect(daemon.count('GET', '/account/payment/ltc/status')).toBe(3);
  });

  test.each([
    [
      /Monero/,
      'Get XMR Payment Address',
      'POST /account/payment',
      'Failed to create payment intent',
    ],
    [
      /Litecoin \(LTC\)/,
      'Get LTC Payment Address',
      'POST /account/payment/ltc',
      'Failed to create LTC payment intent',
    ],
  ])(
    'a failed %s intent shows the daemon text, or its fallback',
    async (choice, label, route, fallback) => {
      const { daemon } = await renderAccount({
        [route]: { status: 502, body: { error: 'rate feed down' } },
      });
      method(choice);
      fireEvent.click(screen.getByRole('button', { name: label }));
      await advance(0);
      expect(screen.getByText('rate feed down')).toBeTruthy();
      daemon.route({ [route]: { reject: 'offline' } });
      fireEvent.click(screen.getByRole('button', { name: label }));
      await advance(0);
      expect(screen.getByText(fallback)).toBeTruthy();
    },
  );

  test('the card purchase copies the address, then opens the provider page with nothing attached', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    await renderAccount();
    method(/Card → LTC/);
    fireEvent.click(screen.getByRole('button', { name: 'Continue to card payment' }));
    await advance(0);
    expect(screen.getByText(/Buy about \$19.98 of LTC \(≈ 0.40000000 LTC\)/)).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: /buy LTC with card on Guardarian/ }));
    await advance(0);
    expect(writeText).toHaveBeenCalledWith('ltc1qexampleaddress000');
    expect(open).toHaveBeenCalledWith(CARD_PURCHASE_URL, '_blank', 'noreferrer');
    expect(new URL(CARD_PURCHASE_URL).search).toBe('');
    expect(new URL(CARD_PURCHASE_URL).protocol).toBe('https:');
    expect(document.querySelector('[data-copied]')).toBeTruthy();
    await advance(2_000);
    expect(document.querySelector('[data-copied]')).toBeNull();
  });
});

describe('credentials', () => {
  test('rotation asks first, reports the new key and reloads the credentials', async () => {
    const { getCredentials, rotateCredentials } = await renderAccount();
    expect(screen.getByTestId('access-key-id').textContent).toBe('AKIAOLD');
    getCredentials.mockResolvedValue({
      data_backend: 's3',
      has_credentials: true,
      access_key_id: 'AKIANEW',
      bucket_name: 'b1',
    });
    fireEvent.click(screen.getByRole('button', { name: 'Rotate Credentials' }));
    expect(rotateCredentials).not.toHaveBeenCalled();
    const dialog = screen.getByRole('dialog', { name: 'Rotate S3 Credentials' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Rotate Credentials' }));
    await advance(0);
    expect(
      screen.getByText('Credentials rotated successfully. New access key: AKIANEW'),
    ).toBeTruthy();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByTestId('access-key-id').textContent).toBe('AKIANEW');
  });

  test('without storage credentials: no rotation, legacy REST wording', async () => {
    await renderAccount({}, { getCredentials: vi.fn(async () => ({ has_credentials: false })) });
    expect(screen.queryByRole('button', { name: 'Rotate Credentials' })).toBeNull();
    expect(screen.getByText('REST via Tor')).toBeTruthy();
    expect(screen.getByText(/Your account uses legacy REST authentication\./)).toBeTruthy();
  });

  test('a refused rotation shows the daemon text in the page error alert', async () => {
    await renderAccount(
      {},
      {
        rotateCredentials: vi.fn(() =>
          Promise.reject(new APIError('rotation needs advanced mode', 403)),
        ),
      },
    );
    fireEvent.click(screen.getByRole('button', { name: 'Rotate Credentials' }));
    fireEvent.click(
      within(screen.getByRole('dialog')).getByRole('button', { name: 'Rotate Credentials' }),
    );
    await advance(0);
    expect(screen.getByText('rotation needs advanced mode')).toBeTruthy();
  });
});
