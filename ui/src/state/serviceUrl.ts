// Base URLs as the backend reads them, so that the page agrees with it on which services are the
// same (and so share a key) and which may be asked without a key.

const OPERATION_PATHS = ['/chat/completions', '/audio/transcriptions', '/responses'];

function withoutTrailingSlashes(text: string): string {
  let end = text.length;
  while (end > 0 && text[end - 1] === '/') end--;
  return text.slice(0, end);
}

// Trimmed, without trailing slashes and without one operation's path: the address typed either
// as the base or as the full URL of one operation names the same service.
export function normalizeBaseUrl(endpoint: string): string {
  let base = withoutTrailingSlashes(endpoint.trim());
  const operation = OPERATION_PATHS.find((path) => base.endsWith(path));
  if (operation) base = withoutTrailingSlashes(base.slice(0, -operation.length));
  return base;
}

// Only http and https addresses reach a service; anything else the backend refuses.
export function isServiceUrl(endpoint: string): boolean {
  const base = normalizeBaseUrl(endpoint);
  return base.startsWith('https://') || base.startsWith('http://');
}

// Two addresses of one service. Compared as written after normalising, like the backend does:
// a different spelling of the host is a different service with a key of its own.
export function sameService(a: string, b: string): boolean {
  return isServiceUrl(a) && normalizeBaseUrl(a) === normalizeBaseUrl(b);
}

// The authority as people read it: host and port, without credentials.
export function urlHost(endpoint: string): string {
  let rest = normalizeBaseUrl(endpoint);
  const scheme = rest.indexOf('://');
  if (scheme >= 0) rest = rest.slice(scheme + 3);
  const end = rest.search(/[/?#]/);
  if (end >= 0) rest = rest.slice(0, end);
  const at = rest.lastIndexOf('@');
  return at >= 0 ? rest.slice(at + 1) : rest;
}

// Four dotted decimal numbers as the C library reads them: no leading zeros, each below 256.
function ipv4Bytes(text: string): number[] | undefined {
  const parts = text.split('.');
  if (parts.length !== 4) return undefined;
  const bytes: number[] = [];
  for (const part of parts) {
    if (!/^(0|[1-9][0-9]{0,2})$/.test(part)) return undefined;
    const value = Number(part);
    if (value > 255) return undefined;
    bytes.push(value);
  }
  return bytes;
}

function ipv6Groups(part: string): number[] | undefined {
  if (part === '') return [];
  const groups: number[] = [];
  for (const group of part.split(':')) {
    if (!/^[0-9a-f]{1,4}$/.test(group)) return undefined;
    groups.push(parseInt(group, 16));
  }
  return groups;
}

// The sixteen bytes of an IPv6 literal (lower case, with "::" and a dotted IPv4 tail allowed).
function ipv6Bytes(text: string): number[] | undefined {
  let address = text;
  let tail: number[] = [];
  const lastColon = address.lastIndexOf(':');
  if (address.slice(lastColon + 1).includes('.')) {
    const v4 = ipv4Bytes(address.slice(lastColon + 1));
    if (!v4) return undefined;
    tail = [(v4[0] << 8) | v4[1], (v4[2] << 8) | v4[3]];
    // Two placeholder groups hold the tail's place while the rest is counted.
    address = address.slice(0, lastColon + 1) + '0:0';
  }
  const halves = address.split('::');
  if (halves.length > 2) return undefined;
  const head = ipv6Groups(halves[0]);
  const rest = halves.length === 2 ? ipv6Groups(halves[1]) : [];
  if (!head || !rest) return undefined;
  let groups: number[];
  if (halves.length === 2) {
    const missing = 8 - head.length - rest.length;
    if (missing < 1) return undefined;
    groups = [...head, ...new Array<number>(missing).fill(0), ...rest];
  } else {
    groups = head;
  }
  if (tail.length) groups = [...groups.slice(0, -2), ...tail];
  if (groups.length !== 8) return undefined;
  return groups.flatMap((group) => [group >> 8, group & 0xff]);
}

function privateIpv4([a, b]: number[]): boolean {
  return (
    a === 127 ||
    a === 10 ||
    (a === 172 && (b & 0xf0) === 16) ||
    (a === 192 && b === 168) ||
    (a === 169 && b === 254)
  );
}

// Loopback, private-network and link-local addresses, and "localhost". Names are not resolved:
// a name that points at this machine is still asked for a key.
export function isPrivateHost(host: string): boolean {
  let name: string;
  if (host.startsWith('[')) {
    const close = host.indexOf(']');
    name = host.slice(1, close < 0 ? undefined : close);
  } else {
    const colon = host.lastIndexOf(':');
    name = colon < 0 ? host : host.slice(0, colon);
  }
  name = name.toLowerCase();
  if (name === 'localhost') return true;
  const v4 = ipv4Bytes(name);
  if (v4) return privateIpv4(v4);
  const v6 = ipv6Bytes(name);
  if (!v6) return false;
  if (v6.every((byte, index) => byte === (index === 15 ? 1 : 0))) return true;
  if ((v6[0] & 0xfe) === 0xfc || (v6[0] === 0xfe && (v6[1] & 0xc0) === 0x80)) return true;
  // An IPv4 address written the IPv6 way (::ffff:a.b.c.d) is that address.
  const mapped = v6.slice(0, 10).every((byte) => byte === 0) && v6[10] === 0xff && v6[11] === 0xff;
  return mapped && privateIpv4(v6.slice(12));
}

// A service that the backend asks without a key when none is saved.
export function isPrivateServiceUrl(endpoint: string): boolean {
  return isServiceUrl(endpoint) && isPrivateHost(urlHost(endpoint));
}
