import { LoaderCircle } from 'lucide-preact';
import type { ComponentType } from 'preact';

type IconComponent = ComponentType<{ size?: number; class?: string }>;

// A button's icon, swapped for the turning spinner while its action runs.
export function ActionIcon({
  icon: Icon,
  busy,
  size = 15,
}: {
  icon: IconComponent;
  busy: boolean;
  size?: number;
}) {
  return busy ? <LoaderCircle size={size} class="spin" /> : <Icon size={size} />;
}
