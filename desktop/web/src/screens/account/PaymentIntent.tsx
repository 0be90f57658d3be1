import type { ReactNode } from 'react';
import type { Instant, LtcPaymentStatusResponse } from '../../api/types';
import { Alert } from '../../components';
import { formatDate } from '../../format';
import { openExternal } from '../../host';
import { CARD_PURCHASE_URL } from '../shared/outsideSites';
import { CardPanel } from './CardPanel';
import { CopyField } from './CopyField';
import { asReceived, dollarsFor, litecoinAmount } from './payment';
import type { CreditPurchase } from './useCreditPurchase';

const COINS = {
  xmr: { amountLabel: 'Amount (XMR)', addressLabel: 'Payment Address (Monero XMR)' },
  ltc: { amountLabel: 'Amount (LTC)', addressLabel: 'Payment Address (Litecoin LTC)' },
};

/**
 * The intent the daemon gave for the chosen method: Monero's, or Litecoin's
 * with the payment's progress and, for a card, the way to buy the Litecoin.
 */
export function PaymentIntent({
  purchase,
  copied,
  onCopy,
}: {
  purchase: CreditPurchase;
  copied: boolean;
  onCopy: (address: string | undefined) => Promise<void>;
}) {
  const { method, credits, moneroIntent, ltcIntent } = purchase;
  if (method === 'xmr') {
    return moneroIntent ? (
      <IntentDetails
        coin="xmr"
        amount={`${asReceived(moneroIntent.amount_xmr)} XMR`}
        credits={asReceived(moneroIntent.credits_requested)}
        expiresAt={moneroIntent.expires_at}
        address={moneroIntent.payment_address}
        copied={copied}
        onCopy={onCopy}
      />
    ) : null;
  }
  if (!ltcIntent) return null;

  const litecoin = litecoinAmount(ltcIntent, credits);
  const buyWithCard = async () => {
    await onCopy(ltcIntent.payment_address);
    try {
      await openExternal(CARD_PURCHASE_URL);
    } catch (failure) {
      console.error('Failed to open browser:', failure);
    }
  };
  return (
    <>
      <IntentDetails
        coin="ltc"
        amount={`~${litecoin} LTC`}
        credits={credits}
        expiresAt={ltcIntent.expires_at}
        address={ltcIntent.payment_address}
        copied={copied}
        onCopy={onCopy}
      />
      <LtcProgress status={purchase.ltcStatus} />
      {method === 'card' && (
        <CardPanel
          address={ltcIntent.payment_address ?? ''}
          litecoin={litecoin}
          dollars={dollarsFor(credits)}
          copied={copied}
          onCopy={() => onCopy(ltcIntent.payment_address)}
          onBuy={buyWithCard}
        />
      )}
    </>
  );
}

/** A payment intent: what to send, for how many credits, until when, and where to. */
function IntentDetails({
  coin,
  amount,
  credits,
  expiresAt,
  address,
  copied,
  onCopy,
}: {
  coin: keyof typeof COINS;
  amount: string;
  credits: ReactNode;
  expiresAt: Instant | undefined;
  address: string | undefined;
  copied: boolean;
  onCopy: (address: string | undefined) => void;
}) {
  const { amountLabel, addressLabel } = COINS[coin];
  return (
    <div
      className="space-y-3 rounded-lg bg-slate-50 p-4 dark:bg-slate-900/60"
      data-testid="payment-intent"
    >
      <IntentRow label={amountLabel}>
        <span className="font-mono font-semibold">{amount}</span>
      </IntentRow>
      <IntentRow label="Credits">{credits}</IntentRow>
      <IntentRow label="Rate locked until">{formatDate(expiresAt)}</IntentRow>
      <CopyField
        id={`${coin}-address`}
        label={addressLabel}
        value={address ?? ''}
        copied={copied}
        onCopy={() => onCopy(address)}
      />
    </div>
  );
}

function IntentRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex justify-between gap-4 text-sm">
      <span className="text-slate-500 dark:text-slate-400">{label}</span>
      <span className="text-right">{children}</span>
    </div>
  );
}

function LtcProgress({ status }: { status: LtcPaymentStatusResponse | null }) {
  if (status?.status === 'underpaid') {
    return (
      <Alert type="warning">
        <strong>Underpaid so far.</strong> We&apos;ve received{' '}
        {asReceived(status.received_amount_ltc)} of {asReceived(status.expected_amount_ltc)} LTC.
        Send about <strong>${asReceived(status.remaining_amount_usd)} more</strong> (≈{' '}
        {asReceived(status.remaining_amount_ltc)} LTC) to the same address above to complete your{' '}
        {asReceived(status.credits_requested)}-credit purchase.
      </Alert>
    );
  }
  if (status?.status === 'sufficient') {
    return (
      <Alert type="success">
        Payment received — your credits are added once it confirms (≈6 confirmations).
      </Alert>
    );
  }
  return null;
}
