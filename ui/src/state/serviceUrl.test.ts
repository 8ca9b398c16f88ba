import { describe, expect, test } from 'vitest';
import {
  isPrivateHost,
  isPrivateServiceUrl,
  normalizeBaseUrl,
  sameService,
  urlHost,
} from './serviceUrl';

describe('normalizeBaseUrl', () => {
  test.each([
    ['  https://api.example.com/v1/  ', 'https://api.example.com/v1'],
    ['https://api.example.com/v1//', 'https://api.example.com/v1'],
    ['https://api.example.com/v1/chat/completions', 'https://api.example.com/v1'],
    ['https://api.example.com/v1/chat/completions/', 'https://api.example.com/v1'],
    ['https://api.example.com/v1//audio/transcriptions', 'https://api.example.com/v1'],
    ['https://api.example.com/v1/responses', 'https://api.example.com/v1'],
    // One operation's path only: what is left is the address the user wrote.
    ['https://api.example.com/responses/chat/completions', 'https://api.example.com/responses'],
    ['https://api.example.com/v1/chat', 'https://api.example.com/v1/chat'],
    ['HTTPS://API.example.com/V1', 'HTTPS://API.example.com/V1'],
    ['   ', ''],
  ])('%j → %j', (endpoint, base) => {
    expect(normalizeBaseUrl(endpoint)).toBe(base);
  });
});

describe('sameService', () => {
  test.each<[string, string, boolean]>([
    ['https://api.openai.com/v1', 'https://api.openai.com/v1/', true],
    ['https://api.openai.com/v1', ' https://api.openai.com/v1/chat/completions ', true],
    ['http://127.0.0.1:11434/v1', 'http://127.0.0.1:11434/v1/audio/transcriptions', true],
    // The backend compares the text as written: another spelling is another key.
    ['https://api.openai.com/v1', 'https://API.openai.com/v1', false],
    ['https://api.openai.com/v1', 'https://api.openai.com', false],
    ['http://127.0.0.1:11434/v1', 'http://localhost:11434/v1', false],
    // No address is no service, so two blank addresses share nothing.
    ['', '', false],
    ['ftp://files.example.com', 'ftp://files.example.com', false],
  ])('%j and %j: %s', (a, b, same) => {
    expect(sameService(a, b)).toBe(same);
    expect(sameService(b, a)).toBe(same);
  });
});

test.each([
  ['https://api.openai.com/v1', 'api.openai.com'],
  ['http://user:secret@127.0.0.1:11434/v1', '127.0.0.1:11434'],
  ['https://[::1]:8080/v1/', '[::1]:8080'],
  ['https://api.example.com?x=1', 'api.example.com'],
  ['api.example.com/v1', 'api.example.com'],
])('urlHost(%j) is %j', (endpoint, host) => {
  expect(urlHost(endpoint)).toBe(host);
});

describe('isPrivateHost', () => {
  test.each<[string, boolean]>([
    ['localhost', true],
    ['LOCALHOST:8080', true],
    ['127.0.0.1', true],
    ['127.255.1.2:80', true],
    ['10.20.30.40', true],
    ['172.16.0.1', true],
    ['172.31.255.255:1234', true],
    ['172.15.0.1', false],
    ['172.32.0.1', false],
    ['192.168.1.1', true],
    ['192.169.0.1', false],
    ['169.254.3.4', true],
    ['8.8.8.8', false],
    ['0.0.0.0', false],
    ['[::1]', true],
    ['[::1]:11434', true],
    ['[0:0:0:0:0:0:0:1]', true],
    ['[fc00::1]', true],
    ['[FDAB::1]:80', true],
    ['[fe80::1]', true],
    ['[febf::1]', true],
    ['[fec0::1]', false],
    ['[2001:db8::1]', false],
    ['[::]', false],
    ['[::ffff:127.0.0.1]', true],
    ['[::ffff:192.168.0.9]', true],
    ['[::ffff:8.8.8.8]', false],
    ['[1::2::3]', false],
    // Names are never resolved, and only exact dotted quads are addresses.
    ['example.localhost', false],
    ['localhost.example.com', false],
    ['my-localhost', false],
    ['127.1', false],
    ['127.000.0.1', false],
    ['127.0.0.256', false],
    ['', false],
  ])('%j: %s', (host, expected) => {
    expect(isPrivateHost(host)).toBe(expected);
  });
});

test.each<[string, boolean]>([
  ['http://127.0.0.1:11434/v1', true],
  ['http://localhost:1234/v1/chat/completions', true],
  ['https://192.168.0.20/v1', true],
  ['https://api.openai.com/v1', false],
  // Without a scheme the backend refuses the address: it is no service at all.
  ['127.0.0.1:11434/v1', false],
  ['', false],
])('isPrivateServiceUrl(%j) is %s', (endpoint, expected) => {
  expect(isPrivateServiceUrl(endpoint)).toBe(expected);
});
