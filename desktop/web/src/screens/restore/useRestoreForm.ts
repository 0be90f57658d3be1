import { useEffect, useState } from 'react';

/**
 * The restore dialog's answers: the ticked items, whether the file browser is
 * shown, and where to restore to. Every opening (or a new snapshot) starts from
 * what the caller ticked, restoring into a folder not yet named.
 */
export function useRestoreForm(open: boolean, snapshotId?: string, initialSelection?: string[]) {
  const [browsing, setBrowsing] = useState(false);
  const [selected, setSelected] = useState<string[]>([]);
  const [toOriginal, setToOriginal] = useState(false);
  const [target, setTarget] = useState('');

  useEffect(() => {
    if (!open) return;
    const preset = initialSelection ?? [];
    setSelected(preset);
    setBrowsing(preset.length > 0);
    setToOriginal(false);
    setTarget('');
  }, [open, snapshotId, initialSelection]);

  const ready = toOriginal || target.trim() !== '';
  return {
    browsing,
    toggleBrowsing: () => setBrowsing((shown) => !shown),
    selected,
    setSelected,
    toOriginal,
    setToOriginal,
    target,
    setTarget,
    ready,
    /** The folder the items land below. */
    landing: toOriginal ? '/' : target.trim(),
  };
}
