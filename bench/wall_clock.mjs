// The app's marks are read from the monotonic clock, the pages' from the wall clock: a benchmark
// brings both to the wall clock of its own process.
import { performance } from "node:perf_hooks";

const wallOffset =
  performance.timeOrigin +
  performance.now() -
  Number(process.hrtime.bigint()) / 1e6;

// A monotonic time in nanoseconds, as the app writes its marks, on the wall clock in milliseconds.
export const wallOf = (ns) => Number(ns) / 1e6 + wallOffset;
