// The server serves the page to anyone who names it but its data only with the token, only for its own
// host names and origins, within size limits, with the headers a local tool sends and no cookie; and it
// keeps running after malformed input.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { startHost, openBrowser } from './helpers.mjs';

function raw(base, { method = 'GET', path = '/', headers = {}, body } = {}) {
  const u = new URL(base);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: u.hostname, port: u.port, method, path, headers }, (res) => {
      let data = '';
      res.on('data', (d) => { data += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
    });
    req.on('error', reject);
    if (body) req.write(body);
    req.end();
  });
}

const HEADERS = {
  'content-security-policy': "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    + "font-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'",
  'x-frame-options': 'DENY',
  'referrer-policy': 'no-referrer',
  'x-content-type-options': 'nosniff',
  'cache-control': 'no-store',
};

test('token, Host and Origin are checked on every request', async (t) => {
  const host = await startHost(t);
  const auth = { Authorization: `Bearer ${host.token}` };
  const cases = [
    { what: 'no token', req: { path: '/api/nodes' }, status: 401 },
    { what: 'wrong token', req: { path: '/api/nodes', headers: { Authorization: 'Bearer nope' } }, status: 401 },
    { what: 'page without token', req: { path: '/' }, status: 200 },
    { what: 'asset without token', req: { path: '/app.js' }, status: 200 },
    { what: 'page with token', req: { path: `/?token=${host.token}` }, status: 200 },
    { what: 'rebound host name', req: { path: '/api/nodes', headers: { ...auth, Host: 'attacker.example:80' } }, status: 403 },
    { what: 'foreign origin', req: { path: '/api/nodes', headers: { ...auth, Origin: 'http://attacker.example' } }, status: 403 },
    { what: 'good request', req: { path: '/api/nodes', headers: auth }, status: 200 },
    { what: 'unknown path', req: { path: '/api/other', headers: auth }, status: 404 },
    { what: 'oversized body', req: { method: 'PUT', path: '/api/nodes/1/nv/21', headers: auth, body: 'x'.repeat(70000) }, status: 413 },
    { what: 'malformed body', req: { method: 'PUT', path: '/api/nodes/1/nv/21', headers: auth, body: '{"hex":' }, status: 400 },
    { what: 'WebSocket without token', req: { path: '/ws', headers: { Connection: 'Upgrade', Upgrade: 'websocket',
      'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==', 'Sec-WebSocket-Protocol': 'rx4' } }, status: 401 },
    { what: 'WebSocket from a foreign origin', req: { path: '/ws', headers: { ...auth, Connection: 'Upgrade', Upgrade: 'websocket',
      'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==', Origin: 'http://attacker.example' } }, status: 403 },
  ];
  for (const c of cases) {
    const res = await raw(host.base, c.req);
    assert.equal(res.status, c.status, c.what);
    if (c.status !== 200) assert.ok(JSON.parse(res.body).error, c.what + ' explains itself');
    assert.equal(res.headers['set-cookie'], undefined, c.what + ' sets no cookie');
    for (const [name, value] of Object.entries(HEADERS)) assert.equal(res.headers[name], value, `${c.what}: ${name}`);
  }
  assert.equal((await host.api('GET', '/api/nodes/1/nv/21')).json.hex, '0000', 'nothing changed');
});

test('malformed WebSocket input gets an error reply and changes nothing', async (t) => {
  const host = await startHost(t);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  const replies = await page.evaluate(async (token) => {
    const ws = new WebSocket(`ws://${location.host}/ws`, ['rx4', 'token.' + token]);
    const got = [];
    await new Promise((resolve) => ws.addEventListener('open', resolve));
    ws.addEventListener('message', (e) => got.push(JSON.parse(e.data)));
    for (const m of ['not json', '[]', '{"type":"click"}', '{"type":"click","hwnd":999999}',
      '{"type":"text","hwnd":"x","text":1}', '{"type":"launch"}', '{"type":"properties","node":99}']) ws.send(m);
    await new Promise((resolve) => setTimeout(resolve, 500));
    ws.close();
    return got.filter((m) => m.type === 'error').map((m) => m.message);
  }, host.token);
  assert.equal(replies.length, 7);
  assert.ok(replies.some((m) => m.includes('no window 999999')));
  assert.equal((await host.api('GET', '/api/nodes')).status, 200, 'the server keeps running');
  assert.deepEqual((await host.api('GET', '/api/nodes/1/log')).json, []);
});

test('the page opens its WebSocket with the token as a subprotocol, and not without it', async (t) => {
  const host = await startHost(t);
  const { page } = await openBrowser(t);
  const violations = [];
  page.on('console', (m) => { if (m.text().includes('Content Security Policy')) violations.push(m.text()); });
  await page.goto(host.url);
  await page.locator('#nodes img.picture').first().waitFor();
  const opened = await page.evaluate(async (token) => {
    const open = (protocols) => new Promise((resolve) => {
      const ws = new WebSocket(`ws://${location.host}/ws`, protocols);
      ws.addEventListener('open', () => { resolve(ws.protocol); ws.close(); });
      ws.addEventListener('close', () => resolve(null));
    });
    return { without: await open(['rx4']), wrong: await open(['rx4', 'token.nope']), with: await open(['rx4', 'token.' + token]) };
  }, host.token);
  assert.deepEqual(opened, { without: null, wrong: null, with: 'rx4' });
  assert.deepEqual(violations, [], 'the page runs within its Content-Security-Policy');
});
