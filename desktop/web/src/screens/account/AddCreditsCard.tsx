import { CircleExclamationPoint, LoaderCircle } from 'lucide-react';
import { Alert, Card } from '../../components';
import { PaymentIntent } from './PaymentIntent';
import { CardMinimumNote, CreditsField, PaymentMethodChoice } from './PurchaseChoices';
import type { PaymentMethod } from './payment';
import { minimumCredits } from './payment';
import { useCopiedAddress, useCreditPurchase } from './useCreditPurchase';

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
 * payment address, pay it.
 */
export function AddCreditsCard() {
  const purchase = useCreditPurchase();
  const { copied, copy } = useCopiedAddress();
  const { method, credits, creating, paymentError } = purchase;
  const minimum = minimumCredits(method);

  return (
    <Card title="Add Credits" subtitle="Buy credits with Monero, Litecoin, or a card">
      <div className="space-y-4">
        <PaymentMethodChoice method={method} onChoose={purchase.chooseMethod} />
        {method === 'card' && <CardMinimumNote />}
        <CreditsField
          text={purchase.creditsText}
          credits={credits}
          minimum={minimum}
          onType={purchase.typeCredits}
          onLeave={purchase.settleCreditsText}
        />

        <button
          type="button"
          className="btn-primary"
          onClick={purchase.askForAddress}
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
        <PaymentIntent purchase={purchase} copied={copied} onCopy={copy} />
        <Alert type="info">{METHOD_NOTES[method]}</Alert>
      </div>
    </Card>
  );
}
