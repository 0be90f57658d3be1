import { useEffect, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import {
  CircleCheck,
  CircleExclamationPoint,
  Key,
  LoaderCircle,
  Server,
  Shield,
} from 'lucide-react';
import { errorMessage, register } from '../api';
import type { AccountResponse } from '../api/types';
import { Alert } from '../components';
import { cx } from '../components/cx';
import { DESKTOP_ONLY_TEXT, HostUnsupportedError, isDesktop, saveKeyCopy } from '../host';
import { useSetupHold } from '../layout/setupHold';
import { useBackend } from '../state/BackendProvider';
import { BackgroundServiceControl } from './settings/BackgroundServiceCard';

export type SetupStep = 'welcome' | 'connecting' | 'registering' | 'complete' | 'error';

/** How long "Connecting to Tor..." stands before the registration request goes out. */
export const CONNECTING_PAUSE_MS = 1_000;

/**
 * First-run setup: one registration with the backup service. The daemon makes
 * the keys, connects through Tor and writes the key file; this screen only
 * starts it, shows the steps and warns about the key file.
 */
export function SetupScreen() {
  const { refresh } = useBackend();
  const navigate = useNavigate();
  const [step, setStep] = useState<SetupStep>('welcome');
  const [error, setError] = useState<string | null>(null);
  const [account, setAccount] = useState<AccountResponse | null>(null);
  const hold = useSetupHold();

  // Leaving the screen (the gate may replace it at any refresh) ends a pending
  // start before it registers.
  const left = useRef(false);
  useEffect(() => {
    left.current = false;
    return () => {
      left.current = true;
    };
  }, []);

  const getStarted = async () => {
    setStep('connecting');
    setError(null);
    await new Promise((done) => setTimeout(done, CONNECTING_PAUSE_MS));
    if (left.current) return;
    setStep('registering');
    try {
      // The account exists from here on: keep this screen until the user continues.
      hold(true);
      const reply = await register();
      setAccount(reply);
      setStep('complete');
    } catch (failure) {
      hold(false);
      setError(errorMessage(failure, 'Registration failed'));
      setStep('error');
    }
  };

  const continueToDashboard = async () => {
    await refresh();
    hold(false);
    navigate('/');
  };

  const tryAgain = () => {
    setError(null);
    setStep('welcome');
  };

  return (
    <main className="flex min-h-screen items-center justify-center bg-gradient-to-br from-slate-900 via-slate-800 to-slate-900 p-4">
      <div className="w-full max-w-lg">
        <header className="mb-8 text-center">
          <div className="mx-auto mb-4 flex h-20 w-20 items-center justify-center rounded-2xl bg-primary-600">
            <Shield className="h-10 w-10 text-white" aria-hidden="true" />
          </div>
          <h1 className="text-3xl font-bold text-white">Quillmoor</h1>
          <p className="text-slate-300">Privacy-focused encrypted backups</p>
        </header>

        <div className="rounded-2xl bg-white p-8 text-slate-900 shadow-2xl dark:bg-slate-800 dark:text-slate-100">
          {step === 'welcome' && <Welcome onStart={getStarted} />}
          {step === 'connecting' && (
            <Progress title="Connecting to Tor..." text="Establishing secure connection" />
          )}
          {step === 'registering' && (
            <Progress
              title="Registering account..."
              text="Creating your encryption keys and registering with the server"
            />
          )}
          {step === 'complete' && <Complete account={account} onContinue={continueToDashboard} />}
          {step === 'error' && <Failed error={error} onRetry={tryAgain} />}
        </div>

        <p className="mt-6 text-center text-sm text-slate-400">
          Your data is encrypted locally. We can&apos;t see your files.
        </p>
      </div>
    </main>
  );
}

const WELCOME_ITEMS = [
  {
    Icon: Key,
    title: 'Generate encryption keys',
    text: 'Your data is encrypted before leaving your device',
  },
  {
    Icon: Server,
    title: 'Connect via Tor',
    text: 'Anonymous, secure connection to backup server',
  },
  {
    Icon: Shield,
    title: 'Create backup key file',
    text: 'Your only way to access backups - keep it safe!',
  },
];

function Welcome({ onStart }: { onStart: () => void }) {
  return (
    <div>
      <h2 className="text-xl font-semibold">Welcome to Quillmoor</h2>
      <p className="mt-2 text-slate-600 dark:text-slate-300">
        Let&apos;s set up your secure backup account. This will:
      </p>
      <ul className="my-6 space-y-4">
        {WELCOME_ITEMS.map(({ Icon, title, text }) => (
          <li key={title} className="flex items-start gap-3">
            <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-primary-100 text-primary-600 dark:bg-primary-700/30 dark:text-primary-300">
              <Icon className="h-4 w-4" aria-hidden="true" />
            </span>
            <div>
              <p className="font-medium">{title}</p>
              <p className="text-sm text-slate-500 dark:text-slate-400">{text}</p>
            </div>
          </li>
        ))}
      </ul>
      <button type="button" className="btn-primary btn-lg w-full" onClick={onStart}>
        Get Started
      </button>
    </div>
  );
}

/** A step's round icon, its title and a line under it (the caller centres them). */
function StepHeading({
  tone,
  icon,
  title,
  text,
}: {
  tone: string;
  icon: ReactNode;
  title: string;
  text: string;
}) {
  return (
    <>
      <div
        className={cx('mx-auto mb-4 flex h-16 w-16 items-center justify-center rounded-full', tone)}
      >
        {icon}
      </div>
      <h2 className="text-xl font-semibold">{title}</h2>
      <p className="mt-2 text-slate-500 dark:text-slate-400">{text}</p>
    </>
  );
}

function Progress({ title, text }: { title: string; text: string }) {
  return (
    <div className="py-4 text-center" role="status">
      <StepHeading
        tone="bg-primary-100 text-primary-600 dark:bg-primary-700/30 dark:text-primary-300"
        icon={<LoaderCircle className="h-8 w-8 animate-spin" aria-hidden="true" />}
        title={title}
        text={text}
      />
    </div>
  );
}

const OUTCOMES = {
  complete: {
    tone: 'bg-green-100 text-green-600 dark:bg-green-900/40 dark:text-green-400',
    Icon: CircleCheck,
    title: 'Account Created!',
    text: 'Your secure backup account is ready to use.',
  },
  failed: {
    tone: 'bg-red-100 text-red-600 dark:bg-red-900/40 dark:text-red-400',
    Icon: CircleExclamationPoint,
    title: 'Setup Failed',
    text: "We couldn't complete the setup process.",
  },
};

/** The centred heading of the last step: the account is there, or the setup failed. */
function OutcomeHeading({ outcome }: { outcome: keyof typeof OUTCOMES }) {
  const { tone, Icon, title, text } = OUTCOMES[outcome];
  return (
    <div className="text-center">
      <StepHeading
        tone={tone}
        icon={<Icon className="h-8 w-8" aria-hidden="true" />}
        title={title}
        text={text}
      />
    </div>
  );
}

function Complete({
  account,
  onContinue,
}: {
  account: AccountResponse | null;
  onContinue: () => void;
}) {
  const certHash = account?.cert_hash || null;
  const keyFile = account?.key_file || null;
  return (
    <div>
      <OutcomeHeading outcome="complete" />
      <Alert type="warning" title="Important: Save Your Backup Key" className="mt-6">
        <p>
          Your backup key file has been created. This is the <strong>only way</strong> to access
          your backups.
        </p>
        <ul className="mt-2 list-disc space-y-1 pl-5">
          <li>There is NO password reset</li>
          <li>There is NO account recovery</li>
          <li>Store copies in multiple secure locations</li>
        </ul>
      </Alert>
      <KeyFileCopy keyFile={keyFile} />
      <div className="mt-4 rounded-lg border border-slate-200 p-4 dark:border-slate-700">
        <BackgroundServiceControl />
      </div>
      {certHash && (
        <div className="mt-4 rounded-lg bg-slate-100 p-3 dark:bg-slate-900/60">
          <p className="text-xs text-slate-500 dark:text-slate-400">Certificate Hash</p>
          <p className="font-mono text-sm break-all" data-testid="cert-hash">
            {certHash}
          </p>
        </div>
      )}
      <button type="button" className="btn-primary btn-lg mt-6 w-full" onClick={onContinue}>
        Continue to Dashboard
      </button>
    </div>
  );
}

/** Where the key file is and how to keep a copy of it elsewhere. */
function KeyFileCopy({ keyFile }: { keyFile: string | null }) {
  const [saving, setSaving] = useState(false);
  const [outcome, setOutcome] = useState<{ ok: boolean; text: string } | null>(null);

  const save = async () => {
    if (!keyFile) return;
    setSaving(true);
    setOutcome(null);
    try {
      const written = await saveKeyCopy(keyFile);
      if (written) setOutcome({ ok: true, text: `Saved a copy to ${written}` });
    } catch (failure) {
      setOutcome({
        ok: false,
        text:
          failure instanceof HostUnsupportedError
            ? failure.message
            : errorMessage(failure, 'The copy could not be saved'),
      });
    } finally {
      setSaving(false);
    }
  };

  return (
    <div
      className="mt-4 space-y-2 rounded-lg bg-slate-100 p-4 text-sm dark:bg-slate-900/60"
      data-testid="key-file"
    >
      {keyFile ? (
        <p>
          Your key file is at <span className="font-mono break-all">{keyFile}</span>
        </p>
      ) : (
        <p>The daemon did not say where it keeps your key file.</p>
      )}
      <p>
        To make a copy, run <code className="font-mono">stashwick export-key</code> in a terminal
        {isDesktop && keyFile ? ', or save one here.' : '.'}
      </p>
      {keyFile &&
        (isDesktop ? (
          <button type="button" className="btn-secondary btn-sm" onClick={save} disabled={saving}>
            {saving ? 'Saving…' : 'Save a copy…'}
          </button>
        ) : (
          <p className="text-slate-600 dark:text-slate-300">
            “Save a copy…”: {DESKTOP_ONLY_TEXT.toLowerCase()}.
          </p>
        ))}
      {outcome && (
        <p
          role={outcome.ok ? 'status' : 'alert'}
          className={
            outcome.ok ? 'text-green-800 dark:text-green-300' : 'text-red-700 dark:text-red-300'
          }
        >
          {outcome.text}
        </p>
      )}
    </div>
  );
}

function Failed({ error, onRetry }: { error: string | null; onRetry: () => void }) {
  return (
    <div>
      <OutcomeHeading outcome="failed" />
      {error && (
        <Alert type="error" title="Error Details" className="mt-6">
          {error}
        </Alert>
      )}
      <button type="button" className="btn-primary mt-6 w-full" onClick={onRetry}>
        Try Again
      </button>
      <p className="mt-3 text-center text-sm text-slate-500 dark:text-slate-400">
        Make sure the backend daemon is running
      </p>
    </div>
  );
}
