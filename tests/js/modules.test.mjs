// The page's modules as the host serves them: by file name alone, from the assets folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';

const ASSETS = new URL('../../host/web/assets/', import.meta.url);
const read = (name) => readFileSync(new URL(name, ASSETS), 'utf8');

const scriptsOf = (page) => [...read(page).matchAll(/<script([^>]*)>/g)].map((m) => m[1].trim());

test('index.html loads the connection first, uPlot, and then the page as one module, report.html its one module; their imports reach every module', () => {
  const page = read('index.html');
  assert.deepEqual(scriptsOf('index.html'), [
    'type="module" src="connection.js" async',
    'src="uPlot.iife.min.js"',
    'type="module" src="app.js"',
  ]);
  assert.deepEqual(scriptsOf('report.html'), ['type="module" src="report.js"']);
  // The connection opens the WebSocket as soon as it runs, so it waits for no other module.
  assert.doesNotMatch(read('connection.js'), /^import\s/m);
  const reached = new Set();
  const visit = (name) => {
    if (reached.has(name)) return;
    reached.add(name);
    for (const [, path] of read(name).matchAll(/^import\s[^;]*?from\s+'([^']+)';/gm)) {
      // Served by file name alone: an import is a file beside the page.
      assert.match(path, /^\.\/[\w-]+\.js$/, `${name} imports ${path}`);
      assert.ok(existsSync(new URL(path, ASSETS)), `${name} imports ${path}, which is not there`);
      visit(path.slice(2));
    }
  };
  visit('app.js');
  const ofThePage = [...reached];
  visit('report.js');
  const modules = readdirSync(ASSETS).filter((f) => f.endsWith('.js'));
  assert.deepEqual([...reached].sort(), modules.sort());
  // Every other module is fetched at once, rather than when the module that imports it has arrived.
  const preloaded = [...page.matchAll(/<link rel="modulepreload" href="([^"]+)">/g)].map((m) => m[1]);
  assert.deepEqual(preloaded.sort(), ofThePage.filter((m) => m !== 'connection.js').sort());
});
