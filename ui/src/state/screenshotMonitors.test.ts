import { describe, expect, it } from 'vitest';
import { monitorOptions } from './screenshotMonitors';

const monitors = [
  { name: 'DP-1', x: 0, y: 0, width: 1920, height: 1080, primary: true },
  { name: 'HDMI-1', x: 1920, y: 0, width: 2560, height: 1440, primary: false },
];

describe('monitorOptions', () => {
  it('offers the window, the primary monitor and every monitor with its size', () => {
    expect(monitorOptions(monitors, 'window')).toEqual([
      { value: 'window', label: '跟随练习窗口' },
      { value: 'primary', label: '主显示器' },
      { value: 'DP-1', label: 'DP-1（1920×1080，主显示器）' },
      { value: 'HDMI-1', label: 'HDMI-1（2560×1440）' },
    ]);
  });

  it('keeps a chosen monitor that is not connected, marked so', () => {
    expect(monitorOptions(monitors, 'DP-3').at(-1)).toEqual({
      value: 'DP-3',
      label: 'DP-3（未连接）',
    });
    expect(monitorOptions([], 'primary')).toHaveLength(2);
  });

  it('leaves out a monitor without a name, which cannot be chosen by it', () => {
    const whole = [{ name: '', x: 0, y: 0, width: 0, height: 0, primary: true }];
    expect(monitorOptions(whole, 'window').map((option) => option.value)).toEqual([
      'window',
      'primary',
    ]);
  });
});
