// How quickly the practice window answers the user, against the bridge itself: the time from the
// restore shortcut's key press to the hidden window being mapped again, and from
// `show_exam_window` to the new window being mapped, each as a ratio of one plain command round
// trip through the bridge (`update_appearance_preview` with no preview open, which fails at once
// without touching the keyring or a window) measured in the same run. Medians of 15 runs. Run it inside the private
// session: scripts/with-session --display --keyring -- node bench/practice_window.mjs BINARY
import { execFileSync } from "node:child_process";
import { performance } from "node:perf_hooks";

process.env.VIREO_BINARY ??= process.argv[2];
const { WebDriverSession, until, windowsTitled } = await import("../tests/desktop/harness.mjs");

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const exam = () => windowsTitled("Vireo AI · 笔试练习")[0];
const runs = 15;

const session = await WebDriverSession.start();
try {
  await until("the page script", () => session.run("return document.documentElement.dataset.view"));

  const roundTrips = [];
  for (let i = 0; i < runs * 2; i++) {
    const started = performance.now();
    await session.invoke("update_appearance_preview", { style: null });
    roundTrips.push(performance.now() - started);
  }

  await session.send("show_exam_window", { captureProtection: true, width: 360, height: 480 });
  await until("the exam window", exam);
  await until("the exam page", async () => {
    await session.switchToNewest();
    return session.run("return document.documentElement.dataset.view").catch(() => false);
  });

  const restores = [];
  for (let i = 0; i < runs; i++) {
    await session.invoke("hide_practice_window", { label: "exam" });
    await until("hidden", () => !exam(), 5000, 2);
    const started = performance.now();
    execFileSync("xdotool", ["key", "ctrl+alt+r"]);
    await until("restored", exam, 5000, 2);
    restores.push(performance.now() - started);
  }

  const shows = [];
  for (let i = 0; i < runs; i++) {
    const before = exam();
    const started = performance.now();
    // The calling window is replaced, so the driver may not hear back from it.
    await session.send("show_exam_window", { captureProtection: true, width: 360, height: 480 }).catch(() => {});
    await until("the new window", () => exam() && exam() !== before, 10000, 2);
    shows.push(performance.now() - started);
    await until("the new page", async () => {
      await session.switchToNewest();
      return session.run("return document.documentElement.dataset.view").catch(() => false);
    });
  }

  const reference = median(roundTrips);
  const line = (name, values) =>
    console.log(`${name}: median ${median(values).toFixed(1)} ms = ${(median(values) / reference).toFixed(1)}x the bridge round trip`);
  console.log(`reference, one command round trip through the bridge: median ${reference.toFixed(2)} ms`);
  line("restore shortcut press to window mapped", restores);
  line("show_exam_window replacing the exam window, to the new window mapped", shows);
} finally {
  await session.stop();
}
