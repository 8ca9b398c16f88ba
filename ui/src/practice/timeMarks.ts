// Marks that let measurements time a question's way through the page; a page without performance
// marks (a test's DOM) just goes on.
export function markTime(name: string): void {
  try {
    performance.mark(name);
  } catch {
    // nothing to mark with
  }
}
