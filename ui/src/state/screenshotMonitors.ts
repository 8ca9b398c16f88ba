import type { DisplayMonitor, MonitorChoice } from '../bridge';

export interface MonitorOption {
  value: MonitorChoice;
  label: string;
}

export const FOLLOW_WINDOW_LABEL = '跟随练习窗口';
export const PRIMARY_MONITOR_LABEL = '主显示器';

// The choices of "截图屏幕": the practice window's own monitor, the primary one, and each monitor
// by its name and size. A chosen monitor that is not connected now stays a choice, marked so, so
// that the list never shows another choice than the stored one.
export function monitorOptions(
  monitors: readonly DisplayMonitor[],
  chosen: MonitorChoice,
): MonitorOption[] {
  const options: MonitorOption[] = [
    { value: 'window', label: FOLLOW_WINDOW_LABEL },
    { value: 'primary', label: PRIMARY_MONITOR_LABEL },
  ];
  for (const monitor of monitors) {
    if (!monitor.name) continue;
    const size = `${monitor.width}×${monitor.height}`;
    options.push({
      value: monitor.name,
      label: `${monitor.name}（${size}${monitor.primary ? '，主显示器' : ''}）`,
    });
  }
  if (!options.some((option) => option.value === chosen)) {
    options.push({ value: chosen, label: `${chosen}（未连接）` });
  }
  return options;
}
