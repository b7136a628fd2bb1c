// The page's modules as the host serves them: by file name alone, from the assets folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';

const ASSETS = new URL('../../host/web/assets/', import.meta.url);
const read = (name) => readFileSync(new URL(name, ASSETS), 'utf8');

const scriptsOf = (page) => [...read(page).matchAll(/<script([^>]*)>/g)].map((m) => m[1].trim());

test('index.html loads uPlot and then the page as one module, report.html its one module; their imports reach every module', () => {
  assert.deepEqual(scriptsOf('index.html'), ['src="uPlot.iife.min.js"', 'type="module" src="app.js"']);
  assert.deepEqual(scriptsOf('report.html'), ['type="module" src="report.js"']);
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
  visit('report.js');
  const modules = readdirSync(ASSETS).filter((f) => f.endsWith('.js'));
  assert.deepEqual([...reached].sort(), modules.sort());
});
