import { apiKeyPresent } from '../bridge';

// The key probe is the main window's first question to the backend. startApp
// asks it before the first render, so that the answer is on its way while the
// window builds its first frame; the window then takes this answer instead of
// asking again.
let early: Promise<boolean> | null = null;

export function startKeyProbe(): void {
  if (early) return;
  early = apiKeyPresent();
  early.catch(() => {}); // the window reads the failure
}

export function takeKeyProbe(): Promise<boolean> {
  const probe = early ?? apiKeyPresent();
  early = null;
  return probe;
}
