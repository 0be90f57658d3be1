import { ExternalLink, ShieldExclamationPoint } from 'lucide-react';
import { Alert } from '../../components';
import { CopyField } from './CopyField';

export interface CardPanelProps {
  address: string;
  litecoin: string;
  dollars: string;
  copied: boolean;
  onCopy: () => void;
  onBuy: () => void;
}

/** The card purchase: the user pastes the address at the provider, which learns nothing else from us. */
export function CardPanel({ address, litecoin, dollars, copied, onCopy, onBuy }: CardPanelProps) {
  return (
    <div className="space-y-4">
      <Alert type="warning" icon={<ShieldExclamationPoint className="h-5 w-5" />}>
        Paying by card is an <strong>opt-in convenience that reduces your anonymity</strong>. Card
        payments are handled by <strong>Guardarian</strong>, an independent provider — not
        Quillmoor, and with no partner account linking us to your purchase. Guardarian verifies your
        identity as the law requires (usually light for small amounts), and this step runs over the
        normal internet, not Tor. <strong>We never see any of it</strong> — only the resulting
        Litecoin arrives at your payment address. For maximum privacy, pay with Monero or Litecoin
        directly instead.
      </Alert>
      <div className="space-y-2 rounded-lg border-2 border-amber-300 p-4 dark:border-amber-600/60">
        <p className="text-sm">
          On Guardarian, paste this as the <em>recipient Litecoin address</em>:
        </p>
        <CopyField
          id="card-ltc-address"
          name="Recipient Litecoin address"
          value={address}
          copied={copied}
          onCopy={onCopy}
        />
        <p className="text-xs text-slate-500 dark:text-slate-400">
          Pasting the address yourself keeps it private: Guardarian never learns it belongs to
          Quillmoor, so nothing on their records links your purchase to us. When you continue we
          copy it to your clipboard — paste it as the recipient on Guardarian and{' '}
          <strong>double-check it</strong>. Litecoin sent to any other address cannot be credited.
          Buy about ${dollars} of LTC (≈ {litecoin} LTC).
        </p>
      </div>
      <button type="button" className="btn-primary w-full" onClick={onBuy}>
        <ExternalLink className="h-4 w-4" aria-hidden="true" />
        Copy address &amp; buy LTC with card on Guardarian
      </button>
    </div>
  );
}
