import { Link } from 'react-router-dom';
import { Card } from '../components';
import { useBackend } from '../state/BackendProvider';
import { ScreenTitle } from './shared/ScreenTitle';
import { featureName, repositoryKindText, simulationOf } from './shared/simulation';

/** What a demo daemon makes up and what it really does; reached from the simulation banner. */
export function DemoScreen() {
  const { status } = useBackend();
  const simulation = simulationOf(status);
  const kind = repositoryKindText(status);

  return (
    <div className="space-y-6">
      <ScreenTitle title="Demo daemon" subtitle="What this daemon simulates and what is real" />
      {!simulation ? (
        <Card>
          <p>This daemon does not report any simulated features.</p>
        </Card>
      ) : (
        <>
          <Card title="Real">
            <p>
              Backups, snapshots and restores are real: your files are encrypted and stored
              {kind ? ` in a ${kind.toLowerCase()}` : ''}
              {simulation.location ? (
                <>
                  {' '}
                  at <span className="font-mono break-all">{simulation.location}</span>
                </>
              ) : null}
              . Keep the key file safe: it is the only way to open them.
            </p>
          </Card>
          <Card title="Simulated">
            <p>
              This daemon does not contact the hosted service. These parts only show what the real
              service would report; nothing leaves this computer through them:
            </p>
            <ul className="mt-3 list-disc space-y-1 pl-6" aria-label="Simulated features">
              {simulation.simulated.map((feature) => (
                <li key={feature}>{featureName(feature)}</li>
              ))}
            </ul>
            {simulation.note && (
              <p className="mt-4 text-sm text-slate-600 dark:text-slate-300">{simulation.note}</p>
            )}
          </Card>
        </>
      )}
      <Link
        to="/"
        className="inline-block font-medium text-primary-700 underline dark:text-primary-300"
      >
        Back to the dashboard
      </Link>
    </div>
  );
}
