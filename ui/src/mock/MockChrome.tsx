import type { ComponentChildren } from 'preact';

import { publicAsset } from './publicAsset';

interface MockHeaderProps {
  steps: readonly string[];
  /** Steps up to and including this index are marked active; -1 marks none. */
  activeThrough: number;
  label: string;
}

// Header of the standalone mock pages: brand, step progress, page label.
export function MockHeader({ steps, activeThrough, label }: MockHeaderProps) {
  return (
    <header class="mock-header">
      <div class="mock-brand">
        <img src={publicAsset('vireo-logo.png')} alt="Vireo AI" width={30} height={30} />
        <strong>Vireo AI</strong>
      </div>
      <ol class="mock-progress">
        {steps.map((step, index) => (
          <li key={step} class={index <= activeThrough ? 'active' : undefined}>
            <span class="mock-progress-number">{index + 1}</span>
            <span>{step}</span>
          </li>
        ))}
      </ol>
      <span class="mock-header-label">{label}</span>
    </header>
  );
}

export function MockFooter({ children }: { children: ComponentChildren }) {
  return <footer class="mock-footer">{children}</footer>;
}

export interface MockPageProps {
  /** Shown inside another page: no header and footer of its own. */
  embedded?: boolean;
}

/** Root classes of a mock page; embedded pages drop their own header and footer. */
export function mockSiteClass(extra: string, embedded: boolean): string {
  return ['mock-site', extra, embedded ? 'embedded-test-site' : ''].filter(Boolean).join(' ');
}
