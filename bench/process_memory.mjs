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

// PSS and RSS of one process in KiB, and `own`: the part of the PSS in anonymous and shared-memory
// pages, which the process made itself. Library and font pages count in PSS too, split among every
// process of the machine that maps them, so other programs starting and ending move PSS by tens of
// MiB; they never move `own`. Null once the process has ended.
function rollup(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const field = (name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+)`, "m"))?.[1] ?? 0);
    return {
      pss: field("Pss"),
      rss: field("Rss"),
      own: field("Pss_Anon") + field("Pss_Shmem") + field("SwapPss"),
    };
  } catch {
    return null; // ended while being read
  }
}

// PSS and RSS in MiB summed over a process and everything it started.
export function footprint(pid) {
  let pss = 0;
  let rss = 0;
  const members = tree(pid);
  for (const member of members) {
    const memory = rollup(member);
    if (!memory) continue;
    pss += memory.pss;
    rss += memory.rss;
  }
  return { pss: pss / 1024, rss: rss / 1024, processes: members.length };
}

// What a process of the tree is: the program itself, or which of WebKit's helpers.
function kindOf(pid, root) {
  if (pid === root) return "app";
  let name = "";
  try {
    name = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    // ended
  }
  if (name.startsWith("WebKitWebProces")) return "web";
  if (name.startsWith("WebKitNetworkPr")) return "network";
  return "other";
}

// PSS and own memory (see rollup) in MiB of the program itself and of its web, network and other
// processes, each kind summed, so that a leak shows in the process that holds it.
export function footprintByKind(pid) {
  const none = () => ({ app: 0, web: 0, network: 0, other: 0 });
  const pss = none();
  const own = none();
  const count = none();
  for (const member of tree(pid)) {
    const memory = rollup(member);
    if (!memory) continue;
    const kind = kindOf(member, pid);
    pss[kind] += memory.pss / 1024;
    own[kind] += memory.own / 1024;
    count[kind] += 1;
  }
  return { pss, own, count };
}
