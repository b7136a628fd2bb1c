// The plug-in found through the registry, its picture and About box in chromium, and the registry
// commands of rx4host.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost, openBrowser, hostCommand, MODULE, NAME_FIELD } from './helpers.mjs';

test('the host opens the plug-in it finds by program ID, shows its picture and its About box', async (t) => {
  const host = await startHost(t);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  const picture = page.locator('img.picture[data-node="1"]');
  await picture.waitFor();
  assert.deepEqual(await picture.evaluate((img) => [img.naturalWidth, img.naturalHeight]), [30, 30]);

  await page.click('button.about[data-node="1"]');
  const about = page.locator('[data-template="1"]');
  await about.waitFor();
  assert.match(await about.textContent(), /Rx4_3d5 Control, Version 1\.0/);
  await page.waitForFunction(() => document.querySelector('button.properties').disabled);  // one window at a time
  assert.deepEqual(await about.locator('img.icon').evaluate((img) => [img.naturalWidth, img.complete]), [32, true]);
  await about.locator('button', { hasText: 'OK' }).click();
  await about.waitFor({ state: 'detached' });

  await page.click('button.properties[data-node="1"]');
  await page.waitForFunction((sel) => document.querySelector(sel)?.value === 'RX4 Room 101', NAME_FIELD);
  await page.click('[data-template="sheet"] > button[data-ctl="1"]');
});

test('registry export shows the Node key; unregister removes every entry and the node says so', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'rx4-reg-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const registry = ['--registry', join(dir, 'registry.db')];
  let r = hostCommand(['register', MODULE, ...registry]);
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stdout, /DllRegisterServer of .*Rx4_3d5\.OCX: 0x00000000 \(S_OK/);
  r = hostCommand(['registry', 'export', ...registry]);
  assert.equal(r.status, 0);
  assert.ok(r.stdout.startsWith('REGEDIT4\r\n'));
  assert.match(r.stdout, /\[HKEY_CLASSES_ROOT\\CLSID\\\{06984BBA-E7E6-11D6-911C-0050DA7B772B\}\\Node\\ProgramID\]\r\n@="94 52 58 34 5F 32 63 2E"/);
  assert.match(r.stdout, /\\Node\\TestID\]\r\n@="%1"/);

  r = hostCommand(['unregister', MODULE, ...registry]);
  assert.equal(r.status, 0, r.stdout + r.stderr);
  r = hostCommand(['registry', 'export', ...registry]);
  assert.doesNotMatch(r.stdout, /06984BBA|06984BB7|06984BB8|Rx4_3d5\.Rx4_3d5Ctrl/);
  r = hostCommand(['unregister', MODULE, ...registry]);
  assert.equal(r.status, 1, 'nothing left to unregister');
  assert.match(r.stdout, /SELFREG_E_TYPELIB/);

  // Bad input: clear errors naming the file, non-zero exits.
  r = hostCommand(['registry', 'export', '--registry', join(dir, 'none.db')]);
  assert.notEqual(r.status, 0);
  assert.match(r.stderr, /none\.db does not exist/);
  writeFileSync(join(dir, 'junk.db'), 'x'.repeat(3000));
  r = hostCommand(['register', MODULE, '--registry', join(dir, 'junk.db')]);
  assert.notEqual(r.status, 0);
  assert.match(r.stderr, /junk\.db/);
  r = hostCommand(['register', join(dir, 'nothing.OCX'), ...registry]);
  assert.notEqual(r.status, 0);
  assert.match(r.stderr, /nothing\.OCX/);
  r = hostCommand(['--state', join(dir, 'junk.db'), ...registry, '--port', '0']);
  assert.notEqual(r.status, 0);
  assert.match(r.stderr, /state file .*junk\.db/);

  // A host on the emptied registry lists the node without a plug-in.
  const host = await startHost(t, [], { register: false });
  const nodes = (await host.api('GET', '/api/nodes')).json;
  assert.equal(nodes[0].name, 'RX4 Room 101');
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  const cell = page.locator('tr[data-node="1"] td.problem');
  await cell.waitFor();
  assert.equal(await cell.textContent(), 'no plug-in: no plug-in is registered for program ID 94 52 58 34 5F 32 63 2E');
});

test('a node keeps its settings over a restart of the host', async (t) => {
  const first = await startHost(t);
  await first.api('PUT', '/api/nodes/1/nv/35', { hex: '09C4' });
  first.proc.kill('SIGTERM');
  await new Promise((resolve) => first.proc.on('exit', resolve));
  const second = await startHost(t, [], { reuse: first });
  assert.equal((await second.api('GET', '/api/nodes/1/nv/35')).json.hex, '09C4');
});
