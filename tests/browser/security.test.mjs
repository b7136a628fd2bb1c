// The server answers only with the token, only for its own host names and origins, within size limits,
// and keeps running after malformed input.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { startHost, openBrowser } from './host.mjs';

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

test('token, Host and Origin are checked on every request', async (t) => {
  const host = await startHost(t);
  const auth = { Authorization: `Bearer ${host.token}` };
  const cases = [
    { what: 'no token', req: { path: '/api/nodes' }, status: 401 },
    { what: 'wrong token', req: { path: '/api/nodes', headers: { Authorization: 'Bearer nope' } }, status: 401 },
    { what: 'page without token', req: { path: '/' }, status: 401 },
    { what: 'asset without token', req: { path: '/app.js' }, status: 401 },
    { what: 'rebound host name', req: { path: '/api/nodes', headers: { ...auth, Host: 'attacker.example:80' } }, status: 403 },
    { what: 'foreign origin', req: { path: '/api/nodes', headers: { ...auth, Origin: 'http://attacker.example' } }, status: 403 },
    { what: 'good request', req: { path: '/api/nodes', headers: auth }, status: 200 },
    { what: 'unknown path', req: { path: '/api/other', headers: auth }, status: 404 },
    { what: 'oversized body', req: { method: 'PUT', path: '/api/nodes/1/nv/21', headers: auth, body: 'x'.repeat(70000) }, status: 413 },
    { what: 'malformed body', req: { method: 'PUT', path: '/api/nodes/1/nv/21', headers: auth, body: '{"hex":' }, status: 400 },
    { what: 'WebSocket from a foreign origin', req: { path: '/ws', headers: { ...auth, Connection: 'Upgrade', Upgrade: 'websocket',
      'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==', Origin: 'http://attacker.example' } }, status: 403 },
  ];
  for (const c of cases) {
    const res = await raw(host.base, c.req);
    assert.equal(res.status, c.status, c.what);
    if (c.status !== 200) assert.ok(JSON.parse(res.body).error, c.what + ' explains itself');
  }
  const page = await raw(host.base, { path: `/?token=${host.token}` });
  assert.equal(page.status, 200);
  assert.match(page.headers['set-cookie'][0], /HttpOnly; SameSite=Strict/);
  assert.equal((await host.api('GET', '/api/nodes/1/nv/21')).json.hex, '0000', 'nothing changed');
});

test('malformed WebSocket input gets an error reply and changes nothing', async (t) => {
  const host = await startHost(t);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  const replies = await page.evaluate(async () => {
    const ws = new WebSocket(`ws://${location.host}/ws`);
    const got = [];
    await new Promise((resolve) => ws.addEventListener('open', resolve));
    ws.addEventListener('message', (e) => got.push(JSON.parse(e.data)));
    for (const m of ['not json', '[]', '{"type":"click"}', '{"type":"click","hwnd":999999}',
      '{"type":"text","hwnd":"x","text":1}', '{"type":"launch"}', '{"type":"properties","node":7}']) ws.send(m);
    await new Promise((resolve) => setTimeout(resolve, 500));
    ws.close();
    return got.filter((m) => m.type === 'error').map((m) => m.message);
  });
  assert.equal(replies.length, 7);
  assert.ok(replies.some((m) => m.includes('no window 999999')));
  assert.equal((await host.api('GET', '/api/nodes')).status, 200, 'the server keeps running');
  assert.deepEqual((await host.api('GET', '/api/nodes/1/log')).json, []);
});
