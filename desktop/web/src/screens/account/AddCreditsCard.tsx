import { useEffect, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import { CircleExclamationPoint, LoaderCircle } from 'lucide-react';
import { createLtcPayment, createPayment, errorMessage, getLtcPaymentStatus } from '../../api';
import type {
  Instant,
  LtcPaymentIntentResponse,
  LtcPaymentStatusResponse,
  PaymentIntentResponse,
} from '../../api/types';
import { Alert, Card } from '../../components';
import { cx } from '../../components/cx';
import { formatDate } from '../../format';
import { openExternal } from '../../host';
import { usePolling } from '../../state/usePolling';
import { CARD_PURCHASE_URL } from '../shared/outsideSites';
import { CardPanel } from './CardPanel';
import { CopyField } from './CopyField';
import type { PaymentMethod } from './payment';
import {
  asReceived,
  creditsFromInput,
  dollarsFor,
  litecoinAmount,
  minimumCredits,
} from './payment';

export const LTC_STATUS_POLL_MS = 15_000;
const COPIED_MS = 2_000;
const MAX_ARROW_CREDITS = 100;

const METHODS: Array<[PaymentMethod, string, string]> = [
  ['xmr', 'Monero (XMR)', 'Most private'],
  ['ltc', 'Litecoin (LTC)', 'Private'],
  ['card', 'Card → LTC', 'Convenient'],
];

const BUTTON_LABELS: Record<PaymentMethod, string> = {
  xmr: 'Get XMR Payment Address',
  ltc: 'Get LTC Payment Address',
  card: 'Continue to card payment',
};

const METHOD_NOTES: Record<PaymentMethod, string> = {
  xmr: 'Send the exact XMR amount to the address. Credits are added automatically after 10 confirmations (~20 minutes); the rate is locked for 30 minutes.',
  ltc: 'Send LTC to the address. Any amount is credited at the locked rate while in-window; the remainder carries forward. Credits are added after 6 confirmations.',
  card: 'Continue to Guardarian above to pay by card; the Litecoin is sent to your payment address and credited after 6 confirmations. Card payments reduce your anonymity (see the notice above).',
};

/**
 * Buying credits: pick a method and a number of credits, ask the daemon for a
 * payment address, pay it. An intent is never reused: changing the method or
 * the credits drops it, and asking again creates a new one.
 */
export function AddCreditsCard() {
  const [method, setMethod] = useState<PaymentMethod>('xmr');
  const [credits, setCredits] = useState(1);
  const [creditsText, setCreditsText] = useState('1');
  const [moneroIntent, setMoneroIntent] = useState<PaymentIntentResponse | null>(null);
  const [ltcIntent, setLtcIntent] = useState<LtcPaymentIntentResponse | null>(null);
  const [ltcStatus, setLtcStatus] = useState<LtcPaymentStatusResponse | null>(null);
  const [creating, setCreating] = useState(false);
  const [paymentError, setPaymentError] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);

  // Every reset starts a new generation; an intent that arrives for an older
  // one (the method or credits changed while it was asked for) is not shown.
  const generation = useRef(0);
  const resetPayment = () => {
    generation.current++;
    setMoneroIntent(null);
    setLtcIntent(null);
    setLtcStatus(null);
    setPaymentError(null);
  };

  const copiedTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  usePolling(
    async (signal) => {
      try {
        const status = await getLtcPaymentStatus();
        if (!signal.aborted) setLtcStatus(status);
      } catch {
        // Progress is best effort: the next tick asks again.
      }
    },
    LTC_STATUS_POLL_MS,
    ltcIntent !== null,
    { restartKey: ltcIntent },
  );

  const chooseMethod = (next: PaymentMethod) => {
    setMethod(next);
    const raised = Math.max(credits, minimumCredits(next));
    setCredits(raised);
    setCreditsText(String(raised));
    resetPayment();
  };

  const typeCredits = (typed: string) => {
    setCreditsText(typed);
    setCredits(creditsFromInput(typed, method));
    resetPayment();
  };

  const askForAddress = async () => {
    if (credits < 1) return;
    setCreating(true);
    resetPayment();
    const asked = generation.current;
    try {
      if (method === 'xmr') {
        const intent = await createPayment(credits);
        if (asked === generation.current) setMoneroIntent(intent);
      } else {
        const intent = await createLtcPayment(credits);
        if (asked === generation.current) setLtcIntent(intent);
      }
    } catch (failure) {
      const fallback =
        method === 'xmr'
          ? 'Failed to create payment intent'
          : 'Failed to create LTC payment intent';
      if (asked === generation.current) setPaymentError(errorMessage(failure, fallback));
    } finally {
      setCreating(false);
    }
  };

  const copy = async (address: string | undefined) => {
    if (!address) return;
    try {
      await navigator.clipboard.writeText(address);
      setCopied(true);
      clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
    } catch (failure) {
      console.error('Failed to copy:', failure);
    }
  };

  const buyWithCard = async () => {
    await copy(ltcIntent?.payment_address);
    try {
      await openExternal(CARD_PURCHASE_URL);
    } catch (failure) {
      console.error('Failed to open browser:', failure);
    }
  };

  const minimum = minimumCredits(method);
  const dollars = dollarsFor(credits);
  const litecoin = ltcIntent ? litecoinAmount(ltcIntent, credits) : '0';

  return (
    <Card title="Add Credits" subtitle="Buy credits with Monero, Litecoin, or a card">
      <div className="space-y-4">
        <div>
          <p className="label" id="payment-method-label">
            Payment method
          </p>
          <div
            className="grid grid-cols-3 gap-3"
            role="group"
            aria-labelledby="payment-method-label"
          >
            {METHODS.map(([value, name, hint]) => (
              <button
                key={value}
                type="button"
                aria-pressed={method === value}
                onClick={() => chooseMethod(value)}
                className={cx(
                  'rounded-lg border-2 p-3 text-left transition-colors',
                  method === value
                    ? 'border-accent-500 bg-accent-50 dark:bg-accent-600/15'
                    : 'border-slate-200 hover:border-slate-400 dark:border-slate-600 dark:hover:border-slate-400',
                )}
              >
                <span className="block font-medium">{name}</span>
                <span className="block text-xs text-slate-500 dark:text-slate-400">{hint}</span>
              </button>
            ))}
          </div>
        </div>

        {method === 'card' && (
          <Alert type="info">
            Card purchases have a <strong>minimum of 2 credits (~$20)</strong>. Card on-ramps
            enforce a ~$17 floor — the card processor&apos;s minimum plus the Litecoin
            exchange&apos;s per-swap minimum — so a single credit can&apos;t be bought by card. For
            1 credit or any smaller amount, pay with <strong>Monero or Litecoin directly</strong>:
            no minimum, and more private.
          </Alert>
        )}

        <div>
          <label className="label" htmlFor="credits-input">
            Credits to purchase
          </label>
          <div className="flex items-center gap-3">
            <input
              id="credits-input"
              type="number"
              className="input w-32"
              min={minimum}
              max={MAX_ARROW_CREDITS}
              step={1}
              value={creditsText}
              onChange={(event) => typeCredits(event.target.value)}
              onBlur={() => setCreditsText(String(credits))}
            />
            <span className="text-slate-500 dark:text-slate-400" data-testid="credits-price">
              = {credits} TB/month · ${dollars}
            </span>
          </div>
        </div>

        <button
          type="button"
          className="btn-primary"
          onClick={askForAddress}
          disabled={creating || credits < minimum}
        >
          {creating ? (
            <>
              <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />
              Getting address...
            </>
          ) : (
            BUTTON_LABELS[method]
          )}
        </button>

        {paymentError && (
          <Alert type="error" icon={<CircleExclamationPoint className="h-5 w-5" />}>
            {paymentError}
          </Alert>
        )}

        {method === 'xmr' && moneroIntent && (
          <IntentDetails
            amount={`${asReceived(moneroIntent.amount_xmr)} XMR`}
            amountLabel="Amount (XMR)"
            credits={asReceived(moneroIntent.credits_requested)}
            expiresAt={moneroIntent.expires_at}
            address={{
              id: 'xmr-address',
              label: 'Payment Address (Monero XMR)',
              value: moneroIntent.payment_address,
            }}
            copied={copied}
            onCopy={copy}
          />
        )}

        {method !== 'xmr' && ltcIntent && (
          <>
            <IntentDetails
              amount={`~${litecoin} LTC`}
              amountLabel="Amount (LTC)"
              credits={credits}
              expiresAt={ltcIntent.expires_at}
              address={{
                id: 'ltc-address',
                label: 'Payment Address (Litecoin LTC)',
                value: ltcIntent.payment_address,
              }}
              copied={copied}
              onCopy={copy}
            />
            <LtcProgress status={ltcStatus} />
            {method === 'card' && (
              <CardPanel
                address={ltcIntent.payment_address ?? ''}
                litecoin={litecoin}
                dollars={dollars}
                copied={copied}
                onCopy={() => copy(ltcIntent.payment_address)}
                onBuy={buyWithCard}
              />
            )}
          </>
        )}

        <Alert type="info">{METHOD_NOTES[method]}</Alert>
      </div>
    </Card>
  );
}

/** A payment intent: what to send, for how many credits, until when, and where to. */
function IntentDetails({
  amount,
  amountLabel,
  credits,
  expiresAt,
  address,
  copied,
  onCopy,
}: {
  amount: string;
  amountLabel: string;
  credits: ReactNode;
  expiresAt: Instant | undefined;
  address: { id: string; label: string; value: string | undefined };
  copied: boolean;
  onCopy: (address: string | undefined) => void;
}) {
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
        id={address.id}
        label={address.label}
        value={address.value ?? ''}
        copied={copied}
        onCopy={() => onCopy(address.value)}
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
