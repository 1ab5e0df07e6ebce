import { useRef, useState } from 'preact/hooks';
import { signIn as defaultSignIn } from '../login/client';
import type { AccountRecord } from '../state/wizard';
import { ACCOUNT_BASE_URL, LOGIN } from '../text';
import { ArrowLeft, LockKeyhole, LogIn, ShieldCheck, User } from './icons';

interface LoginPageProps {
  onBack: () => void;
  onSignedIn: (account: AccountRecord) => void;
  signIn?: (username: string, password: string) => Promise<AccountRecord>;
}

// The password lives only in this form's field, and only until the attempt
// ends: it is emptied after every attempt, whatever the outcome.
export function LoginPage({ onBack, onSignedIn, signIn = defaultSignIn }: LoginPageProps) {
  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Guards against a second Enter before the busy state has rendered.
  const attempt = useRef(false);

  const canSubmit = !busy && username.trim() !== '' && password !== '';

  const submit = async (event: Event) => {
    event.preventDefault();
    if (attempt.current || username.trim() === '' || password === '') return;
    attempt.current = true;
    setError(null);
    setBusy(true);
    try {
      onSignedIn(await signIn(username, password));
    } catch (failure) {
      const message = failure instanceof Error ? failure.message : '';
      setError(message || LOGIN.failedFallback);
    } finally {
      setPassword('');
      setBusy(false);
      attempt.current = false;
    }
  };

  return (
    <section class="screen login" aria-labelledby="login-title">
      <p class="kicker">{LOGIN.kicker}</p>
      <h1 id="login-title" class="screen-title">
        {LOGIN.title}
      </h1>
      <p class="screen-lead">{LOGIN.lead(ACCOUNT_BASE_URL)}</p>
      <p class="screen-note">{LOGIN.note}</p>
      <div class="login-grid">
        <form class="card login-card" onSubmit={submit} noValidate>
          <div class="card-head">
            <User size={18} aria-hidden="true" />
            <h2>{LOGIN.formTitle}</h2>
          </div>
          <p class="card-text">{LOGIN.formText}</p>
          <label class="field" for="tovrel-username">
            <span class="field-label">{LOGIN.usernameLabel}</span>
            <input
              id="tovrel-username"
              type="text"
              autoComplete="username"
              spellcheck={false}
              value={username}
              onInput={(event) => setUsername(event.currentTarget.value)}
            />
          </label>
          <label class="field" for="tovrel-password">
            <span class="field-label">{LOGIN.passwordLabel}</span>
            <input
              id="tovrel-password"
              type="password"
              autoComplete="current-password"
              value={password}
              onInput={(event) => setPassword(event.currentTarget.value)}
            />
          </label>
          {error !== null && (
            <p class="error-line" role="alert">
              {error}
            </p>
          )}
          <button type="submit" class="button button-primary" disabled={!canSubmit}>
            <LogIn size={16} aria-hidden="true" />
            {busy ? LOGIN.busy : LOGIN.submit}
          </button>
        </form>
        <aside class="card boundary-card" aria-label={LOGIN.boundaryLabel}>
          <div class="card-head">
            <ShieldCheck size={18} aria-hidden="true" />
            <h2>{LOGIN.boundaryTitle}</h2>
          </div>
          <p class="card-text">{LOGIN.boundaryText(ACCOUNT_BASE_URL)}</p>
          <ul class="boundary-lines">
            {LOGIN.boundaryLines.map((line) => (
              <li key={line}>
                <LockKeyhole size={14} aria-hidden="true" />
                <span>{line}</span>
              </li>
            ))}
          </ul>
        </aside>
      </div>
      <div class="screen-actions">
        <button type="button" class="button" onClick={onBack}>
          <ArrowLeft size={16} aria-hidden="true" />
          {LOGIN.back}
        </button>
      </div>
    </section>
  );
}
