import type { LtcPaymentIntentResponse } from '../../api/types';

export type PaymentMethod = 'xmr' | 'ltc' | 'card';

/** What one credit (1 TB for a month) costs, in US cents. */
export const PRICE_PER_CREDIT_CENTS = 999;

/** Card on-ramps have a floor that a single credit does not reach. */
export function minimumCredits(method: PaymentMethod): number {
  return method === 'card' ? 2 : 1;
}

/**
 * Credits from the typed field: rounded down and raised to the method's
 * minimum; an empty or unreadable field gives the minimum. There is no upper
 * bound here: the field's arrows stop at 100, a typed larger number is kept.
 */
export function creditsFromInput(typed: string, method: PaymentMethod): number {
  const minimum = minimumCredits(method);
  const value = Math.floor(Number(typed));
  return typed.trim() === '' || !Number.isFinite(value) ? minimum : Math.max(value, minimum);
}

/**
 * The dollar price of a number of credits, with two decimals. Counted in whole
 * cents so that half a cent rounds up (4.5 credits cost $44.96, not the $44.95
 * that binary fractions would give).
 */
export function dollarsFor(credits: number): string {
  return (Math.round(credits * PRICE_PER_CREDIT_CENTS) / 100).toFixed(2);
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null && value !== '';
}

/**
 * The Litecoin amount to show for an intent: the daemon's expected amount
 * exactly as sent, else credits × price ÷ locked rate with 8 decimals, else "0".
 */
export function litecoinAmount(intent: LtcPaymentIntentResponse, credits: number): string {
  if (present(intent.expected_amount_ltc)) return String(intent.expected_amount_ltc);
  const rate = Number(intent.ltc_zar_rate_locked);
  const price = Number(intent.credit_price_zar);
  if (!(rate > 0) || !Number.isFinite(price)) return '0';
  return ((credits * price) / rate).toFixed(8);
}

/** Amounts the daemon sends as numbers or texts are shown exactly as received. */
export function asReceived(value: unknown): string {
  return present(value) ? String(value) : '';
}
