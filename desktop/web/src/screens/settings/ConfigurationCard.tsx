import { useState } from 'react';
import { Settings } from 'lucide-react';
import { errorMessage } from '../../api';
import type { ConfigResponse } from '../../api/types';
import { BusyButton, Card, DialogButtons, Modal, SelectField } from '../../components';
import { capitalize } from '../../format';
import { useBackend } from '../../state/BackendProvider';
import { useToast } from '../../state/ToastProvider';
import { RepositorySection } from './RepositorySection';
import { missingPathBehavior, patternsFromText } from './rules';

const BEHAVIORS: Array<[string, string]> = [
  ['error', 'Error — fail backup if path is missing'],
  ['warn', 'Warn — continue with warning'],
  ['ignore', 'Ignore — skip silently'],
];

export interface ConfigurationCardProps {
  config: ConfigResponse | null;
  onConfigChange: (config: ConfigResponse) => void;
}

/**
 * Exclusion patterns and what a backup does about a missing path. Editing needs
 * the daemon's configuration on hand: saving sends the whole list, so an editor
 * opened without it would replace the daemon's patterns with whatever was typed.
 */
export function ConfigurationCard({ config, onConfigChange }: ConfigurationCardProps) {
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

  const patterns = config?.exclude_patterns ?? [];

  return (
    <Card
      title="Configuration"
      subtitle="Exclude patterns, backup behavior and where backups are kept"
      action={
        <button
          type="button"
          className="btn-secondary btn-sm"
          onClick={edit}
          disabled={!config}
          title={config ? undefined : 'The configuration could not be loaded'}
        >
          <Settings className="h-4 w-4" aria-hidden="true" />
          Edit
        </button>
      }
    >
      <h3 className="mb-2 text-sm font-medium">Exclude Patterns</h3>
      {patterns.length > 0 ? (
        <ul className="space-y-0.5" aria-label="Exclude patterns">
          {patterns.map((pattern) => (
            <li key={pattern} className="font-mono text-sm">
              {pattern}
            </li>
          ))}
        </ul>
      ) : (
        <p className="text-sm text-slate-500 italic dark:text-slate-400">
          No exclude patterns configured
        </p>
      )}
      <div className="mt-4 flex items-center justify-between border-t border-slate-200 pt-4 dark:border-slate-700">
        <span className="text-sm font-medium">Missing Path Behavior</span>
        <span className="text-sm" data-testid="missing-path-behavior">
          {capitalize(missingPathBehavior(config))}
        </span>
      </div>
      <RepositorySection />

      <Modal
        isOpen={dialogOpen}
        onClose={() => setDialogOpen(false)}
        title="Edit Configuration"
        size="lg"
      >
        <div className="space-y-4">
          <div>
            <label className="label" htmlFor="exclude-patterns">
              Exclude Patterns
            </label>
            <textarea
              id="exclude-patterns"
              className="input font-mono text-sm"
              rows={6}
              placeholder={'*.tmp\n.cache/**\nnode_modules/**'}
              value={patternsText}
              onChange={(event) => setPatternsText(event.target.value)}
              spellCheck={false}
            />
            <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">
              One pattern per line. Patterns follow restic exclude syntax.
            </p>
          </div>
          <SelectField
            id="missing-path-behavior"
            label="Missing Path Behavior"
            value={behavior}
            options={BEHAVIORS}
            onChange={setBehavior}
          />
          <DialogButtons onCancel={() => setDialogOpen(false)}>
            <BusyButton className="btn-primary" busy={saving} busyText="Saving..." onClick={save}>
              Save Configuration
            </BusyButton>
          </DialogButtons>
        </div>
      </Modal>
    </Card>
  );
}
