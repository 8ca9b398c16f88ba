// Memory of a program and everything it started (the WebKit processes), read from /proc.
import { readFileSync, readdirSync } from "node:fs";

function childrenOf(pid) {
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

// A process and every process under it.
export const tree = (pid) => [pid, ...childrenOf(pid).flatMap(tree)];

// PSS and RSS in MiB summed over a process and everything it started.
export function footprint(pid) {
  let pss = 0;
  let rss = 0;
  for (const member of tree(pid)) {
    try {
      const rollup = readFileSync(`/proc/${member}/smaps_rollup`, "utf8");
      pss += Number(rollup.match(/^Pss:\s+(\d+)/m)[1]);
      rss += Number(rollup.match(/^Rss:\s+(\d+)/m)[1]);
    } catch {
      // ended while being read
    }
  }
  return { pss: pss / 1024, rss: rss / 1024, processes: tree(pid).length };
}
