import { Check, Copy } from 'lucide-react';
import { Field } from '../../components';

/**
 * A read-only monospace field holding an address, with a copy button beside it. Without a
 * visible `label`, `name` names the field for assistive technology.
 */
export function CopyField({
  label,
  name,
  value,
  copied,
  onCopy,
  id,
}: {
  label?: string;
  name?: string;
  value: string;
  copied: boolean;
  onCopy: () => void;
  id: string;
}) {
  return (
    <Field id={id} label={label || undefined}>
      <div className="flex gap-2">
        <input
          id={id}
          aria-label={label ? undefined : name}
          className="input font-mono text-sm"
          value={value}
          readOnly
          onFocus={(event) => event.target.select()}
        />
        <button
          type="button"
          className="btn-secondary shrink-0 px-3"
          onClick={onCopy}
          title="Copy address"
          aria-label="Copy address"
        >
          {copied ? (
            <Check className="h-4 w-4 text-green-600" aria-hidden="true" data-copied="true" />
          ) : (
            <Copy className="h-4 w-4" aria-hidden="true" />
          )}
        </button>
      </div>
    </Field>
  );
}
