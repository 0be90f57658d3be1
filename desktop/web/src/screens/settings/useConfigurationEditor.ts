import { useState } from 'react';
import { errorMessage } from '../../api';
import type { ConfigResponse } from '../../api/types';
import { useBackend } from '../../state/BackendProvider';
import { useToast } from '../../state/ToastProvider';
import { missingPathBehavior, patternsFromText } from './rules';

/**
 * The configuration editor: it starts from the daemon's configuration, and
 * saving sends the whole pattern list and hands the daemon's reply up.
 */
export function useConfigurationEditor(
  config: ConfigResponse | null,
  onConfigChange: (config: ConfigResponse) => void,
) {
  const { updateConfig } = useBackend();
  const toast = useToast();
  const [dialogOpen, setDialogOpen] = useState(false);
  const [patternsText, setPatternsText] = useState('');
  const [behavior, setBehavior] = useState('error');
  const [saving, setSaving] = useState(false);

  const edit = () => {
    if (config) {
      setPatternsText((config.exclude_patterns ?? []).join('\n'));
      setBehavior(missingPathBehavior(config));
    }
    setDialogOpen(true);
  };

  const close = () => setDialogOpen(false);

  const save = async () => {
    setSaving(true);
    try {
      const reply = await updateConfig({
        exclude_patterns: patternsFromText(patternsText),
        missing_path_behavior: behavior,
      });
      onConfigChange(reply);
      setDialogOpen(false);
      toast.success('Configuration updated');
    } catch (failure) {
      toast.error(errorMessage(failure, 'Failed to update config'));
    } finally {
      setSaving(false);
    }
  };

  return {
    dialogOpen,
    patternsText,
    setPatternsText,
    behavior,
    setBehavior,
    saving,
    edit,
    close,
    save,
  };
}

export type ConfigurationEditor = ReturnType<typeof useConfigurationEditor>;
