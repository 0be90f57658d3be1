import { Alert, Field } from '../../components';
import { cx } from '../../components/cx';
import type { PaymentMethod } from './payment';
import { dollarsFor } from './payment';

const METHODS: Array<[PaymentMethod, string, string]> = [
  ['xmr', 'Monero (XMR)', 'Most private'],
  ['ltc', 'Litecoin (LTC)', 'Private'],
  ['card', 'Card → LTC', 'Convenient'],
];

const MAX_ARROW_CREDITS = 100;

/** The three ways to pay, as a group of toggle buttons. */
export function PaymentMethodChoice({
  method,
  onChoose,
}: {
  method: PaymentMethod;
  onChoose: (method: PaymentMethod) => void;
}) {
  return (
    <div>
      <p className="label" id="payment-method-label">
        Payment method
      </p>
      <div className="grid grid-cols-3 gap-3" role="group" aria-labelledby="payment-method-label">
        {METHODS.map(([value, name, hint]) => (
          <button
            key={value}
            type="button"
            aria-pressed={method === value}
            onClick={() => onChoose(value)}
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
  );
}

/** Why a card purchase needs at least two credits. */
export function CardMinimumNote() {
  return (
    <Alert type="info">
      Card purchases have a <strong>minimum of 2 credits (~$20)</strong>. Card on-ramps enforce a
      ~$17 floor — the card processor&apos;s minimum plus the Litecoin exchange&apos;s per-swap
      minimum — so a single credit can&apos;t be bought by card. For 1 credit or any smaller amount,
      pay with <strong>Monero or Litecoin directly</strong>: no minimum, and more private.
    </Alert>
  );
}

/** The number of credits to buy, and what they give and cost. */
export function CreditsField({
  text,
  credits,
  minimum,
  onType,
  onLeave,
}: {
  text: string;
  credits: number;
  minimum: number;
  onType: (typed: string) => void;
  onLeave: () => void;
}) {
  return (
    <Field id="credits-input" label="Credits to purchase">
      <div className="flex items-center gap-3">
        <input
          id="credits-input"
          type="number"
          className="input w-32"
          min={minimum}
          max={MAX_ARROW_CREDITS}
          step={1}
          value={text}
          onChange={(event) => onType(event.target.value)}
          onBlur={onLeave}
        />
        <span className="text-slate-500 dark:text-slate-400" data-testid="credits-price">
          = {credits} TB/month · ${dollarsFor(credits)}
        </span>
      </div>
    </Field>
  );
}
