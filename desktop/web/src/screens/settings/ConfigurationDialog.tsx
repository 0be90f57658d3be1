import { Field, FormDialogButtons, Modal, SelectField } from '../../components';
import type { ConfigurationEditor } from './useConfigurationEditor';

const BEHAVIORS: Array<[string, string]> = [
  ['error', 'Error — fail backup if path is missing'],
  ['warn', 'Warn — continue with warning'],
  ['ignore', 'Ignore — skip silently'],
];

/** The exclusion patterns as lines of text, and the missing-path behaviour. */
export function ConfigurationDialog({ editor }: { editor: ConfigurationEditor }) {
  return (
    <Modal isOpen={editor.dialogOpen} onClose={editor.close} title="Edit Configuration" size="lg">
      <div className="space-y-4">
        <Field
          id="exclude-patterns"
          label="Exclude Patterns"
          hint="One pattern per line. Patterns follow restic exclude syntax."
        >
          <textarea
            id="exclude-patterns"
            className="input font-mono text-sm"
            rows={6}
            placeholder={'*.tmp\n.cache/**\nnode_modules/**'}
            value={editor.patternsText}
            onChange={(event) => editor.setPatternsText(event.target.value)}
            spellCheck={false}
          />
        </Field>
        <SelectField
          id="missing-path-behavior"
          label="Missing Path Behavior"
          value={editor.behavior}
          options={BEHAVIORS}
          onChange={editor.setBehavior}
        />
        <FormDialogButtons
          onCancel={editor.close}
          busy={editor.saving}
          busyText="Saving..."
          onSubmit={editor.save}
        >
          Save Configuration
        </FormDialogButtons>
      </div>
    </Modal>
  );
}
