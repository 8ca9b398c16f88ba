import { CircleCheck, KeyRound } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';
import { apiKeyPresent } from '../bridge';

export function MainWindow() {
  const [ready, setReady] = useState(false);

  useEffect(() => {
    let active = true;
    // A failed lookup just leaves the "waiting" state; settings will ask again.
    apiKeyPresent().then(
      (present) => {
        if (active) setReady(present);
      },
      () => {},
    );
    return () => {
      active = false;
    };
  }, []);

  return (
    <main class="main-window">
      <header class="main-window__brand">
        <img src="/assets/vireo-logo.png" alt="" />
        <h1>Vireo AI</h1>
      </header>
      <p class="api-status" data-ready={String(ready)}>
        {ready ? <CircleCheck size={16} /> : <KeyRound size={16} />}
        {ready ? 'API 已就绪' : '等待配置 API'}
      </p>
    </main>
  );
}
