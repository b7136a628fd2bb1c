// Named users in chromium: the header says who is signed in, a viewer's sheet shows its write buttons
// disabled with the reason and cannot write even from a page whose buttons were enabled by hand, and the
// audit log names the person and the tool.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { at, hostCommand, nv, openBrowser, startHost } from './helpers.mjs';

// Adds a user to the running host's state file; answers their token, the last line printed.
function addUser(host, name, role) {
  const r = hostCommand(['user', 'add', name, '--role', role, '--state', join(host.dir, 'state.db')]);
  assert.equal(r.status, 0, r.stderr);
  return r.stdout.trim().split('\n').pop();
}

const WRITE = at(204, 207);
const SYNC = at(203, 335);

test("a viewer's sheet shows its write buttons disabled, and a write forced through sends nothing", async (t) => {
  const host = await startHost(t);
  const vera = addUser(host, 'vera', 'viewer');
  const { page } = await openBrowser(t);
  await page.goto(`${host.base}/?token=${vera}`);
  await page.waitForFunction(() => document.querySelector('#signed-in').textContent !== '');
  assert.equal(await page.textContent('#signed-in'), 'Signed in as vera (viewer)');

  await page.click('button.properties[data-node="1"]');
  await page.click('[role=tab]:text-is("Set Time")');
  await page.waitForSelector(SYNC);
  assert.equal(await page.isDisabled(SYNC), true);
  await page.click('[role=tab]:text-is("Temperature")');
  await page.waitForFunction((sel) => document.querySelector(sel)?.value, at(204, 211));
  assert.equal(await page.isDisabled(WRITE), true);
  assert.match(await page.getAttribute(WRITE, 'title'), /Viewers cannot write to nodes/);
  // Reading is a viewer's to do.
  const read = '[data-template="204"] button:text-is("Read")';
  assert.equal(await page.isDisabled(read), false);
  assert.equal(await page.getAttribute(read, 'title'), null);

  // A page whose button is enabled by hand sends the click; the host writes nothing of it.
  const before = await nv(host, 35);
  await page.fill(at(204, 203), '25.5');
  await host.api('DELETE', '/api/nodes/1/log');
  await page.evaluate((sel) => {
    const b = document.querySelector(sel);
    b.disabled = false;
    b.click();
  }, WRITE);
  await page.waitForFunction(() => window.rx4View.pending() === 0);
  let calls = [];
  for (let i = 0; i < 100 && !calls.some((c) => c.op === 'write'); i++) {
    calls = (await host.api('GET', '/api/nodes/1/log')).json;
    await new Promise((r) => setTimeout(r, 50));
  }
  const writes = calls.filter((c) => c.op === 'write');
  assert.ok(writes.length > 0, 'the plug-in asked to write');
  assert.ok(writes.every((c) => c.result !== 0), 'every write was refused');
  assert.equal(await nv(host, 35), before);
  assert.deepEqual((await host.api('GET', '/api/log?user=vera&op=write')).json, []);

  // Nor does the API take a viewer's write.
  const res = await fetch(`${host.base}/api/nodes/1/nv/35`, {
    method: 'PUT',
    headers: { Authorization: `Bearer ${vera}` },
    body: JSON.stringify({ hex: '0960' }),
  });
  assert.equal(res.status, 403);
});

test("a technician's page writes, and the audit log names the person and the tool", async (t) => {
  const host = await startHost(t);
  const anna = addUser(host, 'anna', 'technician');
  const { page } = await openBrowser(t);
  await page.goto(`${host.base}/?token=${anna}`);
  await page.waitForFunction(() => document.querySelector('#signed-in').textContent !== '');
  assert.equal(await page.textContent('#signed-in'), 'Signed in as anna (technician)');
  await page.click('button.properties[data-node="1"]');
  await page.click('[role=tab]:text-is("Temperature")');
  await page.waitForFunction((sel) => document.querySelector(sel)?.value, at(204, 211));
  assert.equal(await page.isDisabled(WRITE), false);
  assert.equal(await page.getAttribute(WRITE, 'title'), '');
  await page.fill(at(204, 203), '25.5');
  await page.click(WRITE);
  let hex = '';
  for (let i = 0; i < 100 && hex !== '09F6'; i++) {
    hex = await nv(host, 35);
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.equal(hex, '09F6');

  const put = await fetch(`${host.base}/api/nodes/2/nv/35`, {
    method: 'PUT',
    headers: { Authorization: `Bearer ${anna}` },
    body: JSON.stringify({ hex: '0960' }),
  });
  assert.equal(put.status, 200);
  const log = (await host.api('GET', '/api/log?user=anna&op=write&nv=35')).json;
  assert.deepEqual(
    log.map((e) => [e.node, e.who]),
    [
      [2, 'anna via api'],
      [1, 'anna via plug-in'],
    ],
  );
  // The node list's last write names her too.
  await page.waitForFunction(() => document.body.textContent.includes('anna via'));
});
