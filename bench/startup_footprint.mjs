// Start-up time (spawn to the page's first script) and memory (PSS of the app with its WebKit
// processes, main window open) of the real app, median of five starts. Run it inside the private
// session: scripts/with-session --display --keyring -- node bench/startup_footprint.mjs BINARY
import { readFileSync, readdirSync } from "node:fs";
import { setTimeout as sleep } from "node:timers/promises";

process.env.VIREO_BINARY ??= process.argv[2];
const { WebDriverSession, until, windowPid, windowsTitled } =
  await import("../tests/desktop/harness.mjs");

function children(pid) {
  return readdirSync("/proc")
    .filter((entry) => /^\d+$/.test(entry))
    .filter((entry) => {
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
        return (
          Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === pid
        );
      } catch {
        return false;
      }
    })
    .map(Number);
}

function pssKiB(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  return Number(rollup.match(/^Pss:\s+(\d+)/m)[1]);
}

function treePssKiB(pid) {
  return (
    pssKiB(pid) +
    children(pid).reduce((sum, child) => sum + treePssKiB(child), 0)
  );
}

const median = (values) =>
  [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const starts = [];
const footprints = [];
for (let run = 0; run < 5; run++) {
  const session = await WebDriverSession.start();
  const firstScript = await until(
    "the first script",
    () =>
      session.run(`const [mark] = performance.getEntriesByName('vireo-first-script');
        return mark ? performance.timeOrigin + mark.startTime : null;`),
    15000,
  );
  starts.push(firstScript - session.startedAt);
  const [id] = await until(
    "the window",
    () => windowsTitled("Vireo AI").length && windowsTitled("Vireo AI"),
  );
  const pid = windowPid(id);
  await sleep(2000); // let the page settle before reading memory
  footprints.push(treePssKiB(pid) / 1024);
  await session.stop();
}
console.log(
  `start to first script: median ${median(starts).toFixed(0)} ms (runs: ${starts.map((v) => v.toFixed(0)).join(", ")})`,
);
console.log(
  `PSS with the main window: median ${median(footprints).toFixed(1)} MiB (runs: ${footprints.map((v) => v.toFixed(1)).join(", ")})`,
);
