import { useEffect, useRef, useState } from 'react';
import { createLtcPayment, createPayment, errorMessage, getLtcPaymentStatus } from '../../api';
import type {
  LtcPaymentIntentResponse,
  LtcPaymentStatusResponse,
  PaymentIntentResponse,
} from '../../api/types';
import { usePolling } from '../../state/usePolling';
import type { PaymentMethod } from './payment';
import { creditsFromInput, minimumCredits } from './payment';

export const LTC_STATUS_POLL_MS = 15_000;
const COPIED_MS = 2_000;

/**
 * Buying credits: the method and the number of credits chosen, and the payment
 * intent asked for them. An intent is never reused: changing the method or the
 * credits drops it, and asking again creates a new one.
 */
export function useCreditPurchase() {
  const [method, setMethod] = useState<PaymentMethod>('xmr');
  const [credits, setCredits] = useState(1);
  const [creditsText, setCreditsText] = useState('1');
  const payment = usePaymentIntent();

  const chooseMethod = (next: PaymentMethod) => {
    setMethod(next);
    const raised = Math.max(credits, minimumCredits(next));
    setCredits(raised);
    setCreditsText(String(raised));
    payment.reset();
  };

  const typeCredits = (typed: string) => {
    setCreditsText(typed);
    setCredits(creditsFromInput(typed, method));
    payment.reset();
  };

  /** Once the field is left it shows the credits it stands for. */
  const settleCreditsText = () => setCreditsText(String(credits));

  const askForAddress = async () => {
    if (credits < 1) return;
    await payment.ask(method, credits);
  };

  return {
    method,
    credits,
    creditsText,
    chooseMethod,
    typeCredits,
    settleCreditsText,
    askForAddress,
    ...payment,
  };
}

export type CreditPurchase = ReturnType<typeof useCreditPurchase>;

/** The payment intent asked for last, the Litecoin payment's progress, and why asking failed. */
function usePaymentIntent() {
  const [moneroIntent, setMoneroIntent] = useState<PaymentIntentResponse | null>(null);
  const [ltcIntent, setLtcIntent] = useState<LtcPaymentIntentResponse | null>(null);
  const [ltcStatus, setLtcStatus] = useState<LtcPaymentStatusResponse | null>(null);
  const [creating, setCreating] = useState(false);
  const [paymentError, setPaymentError] = useState<string | null>(null);

  // Every reset starts a new generation; an intent that arrives for an older
  // one (the method or credits changed while it was asked for) is not shown.
  const generation = useRef(0);
  const reset = () => {
    generation.current++;
    setMoneroIntent(null);
    setLtcIntent(null);
    setLtcStatus(null);
    setPaymentError(null);
  };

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

  const ask = async (method: PaymentMethod, credits: number) => {
    setCreating(true);
    reset();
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

  return { moneroIntent, ltcIntent, ltcStatus, creating, paymentError, reset, ask };
}

/** Copies an address to the clipboard; `copied` stays true for two seconds after. */
export function useCopiedAddress() {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const copy = async (address: string | undefined) => {
    if (!address) return;
    try {
      await navigator.clipboard.writeText(address);
      setCopied(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), COPIED_MS);
    } catch (failure) {
      console.error('Failed to copy:', failure);
    }
  };

  return { copied, copy };
}
