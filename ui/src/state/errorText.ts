// The standard text form of a failure: backend errors arrive as plain text and
// are shown unchanged; the page's own errors read "Error: message", storage
// errors "Name: message".
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (typeof DOMException !== 'undefined' && error instanceof DOMException) {
    return `${error.name}: ${error.message}`;
  }
  if (error instanceof Error) return `Error: ${error.message}`;
  return String(error);
}
