import { test } from 'node:test';
import assert from 'node:assert/strict';
import { itemBeginning, stepped } from '../../host/web/assets/combo.js';

const items = ['OFF', 'ON ', 'Auto'];

test('the item a text begins: the first, in any case, none for an empty text', () => {
  for (const [text, want] of [
    ['O', 0],
    ['on', 1],
    ['ON ', 1],
    ['ON  ', -1],
    ['au', 2],
    ['x', -1],
    ['', -1],
  ])
    assert.equal(itemBeginning(items, text), want, JSON.stringify(text));
});

test('Down and Up step one item and stop at the ends; without a selection they take the text', () => {
  for (const [sel, text, step, want] of [
    [0, 'OFF', 1, 1],
    [2, 'Auto', 1, 2],
    [0, 'OFF', -1, 0],
    [-1, 'Au', -1, 2],
    [-1, 'ON', 1, 1],
    [-1, 'xyz', 1, 0],
    [-1, '', -1, 0],
  ])
    assert.equal(stepped(items, sel, text, step), want, `${sel} ${text} ${step}`);
  assert.equal(stepped([], -1, '', 1), -1);
});
