import { FolderOpen } from 'lucide-react';
import { Alert } from '../../components';
import { landingPath } from '../browse/paths';
import { FolderField } from '../shared/FolderField';

/** The choice between a folder and the original location. */
export function DestinationChoice({
  toOriginal,
  onChange,
}: {
  toOriginal: boolean;
  onChange: (toOriginal: boolean) => void;
}) {
  return (
    <fieldset className="space-y-2">
      <legend className="label">Restore to</legend>
      <div className="flex flex-wrap gap-4 text-sm">
        <label className="flex items-center gap-2">
          <input
            type="radio"
            name="restore-destination"
            checked={!toOriginal}
            onChange={() => onChange(false)}
          />
          A folder
        </label>
        <label className="flex items-center gap-2">
          <input
            type="radio"
            name="restore-destination"
            checked={toOriginal}
            onChange={() => onChange(true)}
          />
          Original location
        </label>
      </div>
    </fieldset>
  );
}

/** The warning that the original files are replaced. */
export function OverwriteWarning({ everything }: { everything: boolean }) {
  return (
    <Alert type="warning">
      <p className="font-medium">Files at their original location will be overwritten.</p>
      <p className="mt-1 text-sm">
        {everything
          ? 'Every file of this snapshot is written back where it was backed up from, replacing what is there now.'
          : 'The selected items are written back where they were backed up from, replacing what is there now.'}
      </p>
    </Alert>
  );
}

/** The folder to restore into, typed or chosen, and what may be overwritten there. */
export function TargetFolder({
  target,
  onChange,
  detailed,
}: {
  target: string;
  onChange: (target: string) => void;
  detailed: boolean;
}) {
  return (
    <>
      <div>
        <FolderField
          id="restore-target"
          label="Restore to Directory"
          value={target}
          onChange={onChange}
          placeholder="/home/user/restored"
          chooserTitle="Restore to folder"
          chooseLabel={
            <>
              <FolderOpen className="h-4 w-4" aria-hidden="true" />
              Choose…
            </>
          }
          hint={detailed ? 'Files will be restored to this directory' : undefined}
        />
      </div>
      <Alert type="warning">Existing files in the target directory may be overwritten.</Alert>
    </>
  );
}

/** Where the first few items land below the destination. */
export function LandingPreview({ landing, items }: { landing: string; items: string[] }) {
  return (
    <div className="text-sm text-slate-600 dark:text-slate-300" data-testid="restore-landing">
      <p>Files keep their original paths below the destination:</p>
      <ul className="mt-1 space-y-0.5 font-mono break-all">
        {items.slice(0, 3).map((item) => (
          <li key={item}>{landingPath(landing, item)}</li>
        ))}
      </ul>
    </div>
  );
}
