import type { ComponentChildren } from 'preact';

interface PageTitleProps {
  eyebrow: string;
  title: string;
  description: ComponentChildren;
  action?: ComponentChildren;
}

export function PageTitle({ eyebrow, title, description, action }: PageTitleProps) {
  return (
    <header class="page-title">
      <div class="page-title-text">
        <span class="eyebrow">{eyebrow}</span>
        <h1>{title}</h1>
        <p>{description}</p>
      </div>
      {action && <div class="page-title-action">{action}</div>}
    </header>
  );
}
