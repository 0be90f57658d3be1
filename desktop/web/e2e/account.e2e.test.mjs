// Buying credits (Monero, Litecoin, card) and rotating the storage credentials.
import { describe, expect, test } from 'vitest';
import { browserSuite, heading } from './session.mjs';

const suite = browserSuite();

const intentBox = (page) => page.getByTestId('payment-intent');

describe('account screen', () => {
  test('a Monero intent shows the amount and address as received, with a working copy button', async () => {
    const page = await suite.open('/account');
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await heading(page, 'Account').waitFor();
    await page.getByTestId('available-credits').getByText('4.50').waitFor();
    await page.getByText('≈ $44.96 value').waitFor();

    await page.getByLabel('Credits to purchase').fill('3');
    await page.getByText('= 3 TB/month · $29.97').waitFor();
    await page.getByRole('button', { name: 'Get XMR Payment Address' }).click();
    await intentBox(page).waitFor();
    expect(suite.requests('POST', '/account/payment')[0].body).toEqual({ credits_requested: 3 });
    await intentBox(page).getByText('0.183900000000 XMR').waitFor();
    const address = await intentBox(page).getByLabel('Payment Address (Monero XMR)').inputValue();
    expect(address).toMatch(/^44AFFq5k/);

    await intentBox(page).getByRole('button', { name: 'Copy address' }).click();
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe(address);
    await intentBox(page).locator('[data-copied]').waitFor();

    // Changing the credits drops the intent: an address is never reused.
    await page.getByLabel('Credits to purchase').fill('4');
    await intentBox(page).waitFor({ state: 'detached' });
  });

  test('a Litecoin intent computes its amount and follows the payment every 15 s', async () => {
    const page = await suite.open('/account', { clock: true });
    await page.getByRole('button', { name: /Litecoin \(LTC\)/ }).click();
    await page.getByRole('button', { name: 'Get LTC Payment Address' }).click();
    await intentBox(page).getByText('~0.20000000 LTC').waitFor();
    expect(suite.requests('POST', '/account/payment/ltc')[0].body).toEqual({ credits: 1 });
    await expect.poll(() => suite.daemon.count('GET', '/account/payment/ltc/status')).toBe(1);

    suite.daemon.set({
      ltcStatus: {
        status: 'underpaid',
        received_amount_ltc: '0.05',
        expected_amount_ltc: '0.2',
        remaining_amount_ltc: '0.15',
        remaining_amount_usd: '7.49',
        credits_requested: 1,
      },
    });
    await page.clock.fastForward(15_000);
    await page
      .getByText(
        "Underpaid so far. We've received 0.05 of 0.2 LTC. Send about $7.49 more (≈ 0.15 LTC) to the same address above to complete your 1-credit purchase.",
      )
      .waitFor();

    suite.daemon.set({ ltcStatus: { status: 'sufficient' } });
    await page.clock.fastForward(15_000);
    await page.getByText('Payment received — your credits are added once it confirms').waitFor();

    // Leaving the screen stops the poll.
    const polls = suite.daemon.count('GET', '/account/payment/ltc/status');
    await page
      .getByRole('navigation', { name: 'Main' })
      .getByRole('link', { name: 'Jobs' })
      .click();
    await heading(page, 'Jobs').waitFor();
    await page.clock.fastForward(60_000);
    expect(suite.daemon.count('GET', '/account/payment/ltc/status')).toBe(polls);
  });

  test('the card purchase needs 2 credits, copies the address and opens the provider page bare', async () => {
    const page = await suite.open('/account');
    const context = page.context();
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    // The provider page never reaches the network here.
    await context.route(/^https:\/\//, (route) =>
      route.fulfill({ status: 200, contentType: 'text/html', body: '<p>provider</p>' }),
    );

    await page.getByRole('button', { name: /Card → LTC/ }).click();
    expect(await page.getByLabel('Credits to purchase').inputValue()).toBe('2');
    await page.getByText('= 2 TB/month · $19.98').waitFor();
    await page.getByRole('button', { name: 'Continue to card payment' }).click();
    await page.getByText('Buy about $19.98 of LTC (≈ 0.40000000 LTC).', { exact: false }).waitFor();

    const [provider] = await Promise.all([
      context.waitForEvent('page'),
      page.getByRole('button', { name: 'Copy address & buy LTC with card on Guardarian' }).click(),
    ]);
    await provider.waitForLoadState();
    expect(provider.url()).toBe('https://guardarian.com/buy-ltc');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(
      'ltc1qg82xq5f7yh4r0x6k3g7n9c2p5w8z0a4s6d8f0',
    );
    // Going back to Monero keeps the raised credits.
    await page.getByRole('button', { name: /Monero \(XMR\)/ }).click();
    expect(await page.getByLabel('Credits to purchase').inputValue()).toBe('2');
  });

  test('rotating the credentials asks first and shows the new access key', async () => {
    const page = await suite.open('/account');
    await page.getByTestId('access-key-id').getByText('AKIAFAKE0001').waitFor();
    await page.getByRole('button', { name: 'Rotate Credentials' }).click();
    const dialog = page.getByRole('dialog', { name: 'Rotate S3 Credentials' });
    await dialog.getByText('This will invalidate your current credentials').waitFor();
    await dialog.getByRole('button', { name: 'Rotate Credentials' }).click();
    await dialog.waitFor({ state: 'detached' });
    const key = suite.daemon.state.credentials.access_key_id;
    await page.getByText(`Credentials rotated successfully. New access key: ${key}`).waitFor();
    await page.getByTestId('access-key-id').getByText(key).waitFor();
  });
});
