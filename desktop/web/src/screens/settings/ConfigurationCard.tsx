import { Settings } from 'lucide-react';
import type { ConfigResponse } from '../../api/types';
import { Card } from '../../components';
import { capitalize } from '../../format';
import { ConfigurationDialog } from './ConfigurationDialog';
import { RepositorySection } from './RepositorySection';
import { missingPathBehavior } from './rules';
import { useConfigurationEditor } from './useConfigurationEditor';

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
  const editor = useConfigurationEditor(config, onConfigChange);
  const patterns = config?.exclude_patterns ?? [];

  return (
    <Card
      title="Configuration"
      subtitle="Exclude patterns, backup behavior and where backups are kept"
      action={
        <button
          type="button"
          className="btn-secondary btn-sm"
          onClick={editor.edit}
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
      <ConfigurationDialog editor={editor} />
    </Card>
  );
}
