// Browser timing of a tab's "Write": a value typed, then from the click on "Write" until the field
// shows the value read back from the node. Each run types a different value, so the read-back is
// what ends the timing. Usage: node bench/browser/tab_writes.mjs [runs] [tab...]
import { withHostPage, timeClick, report } from './lib.mjs';

const CASES = {
  'Calender 1': { tmpl: 201, field: 325, write: 204, typed: (i) => `7:${i % 2 ? 50 : 20}`, shown: (i) => `7:${i % 2 ? 45 : 15}` },
  'Cal. 1 setting': { tmpl: 206, field: 242, write: 204, typed: (i) => `${20 + (i % 2)}.3`, shown: (i) => `${20 + (i % 2)}.0` },
  Temperature: { tmpl: 204, field: 208, write: 207, typed: (i) => `${10 + (i % 2)}`, shown: (i) => `${10 + (i % 2)}.0` },
};

const runs = Number(process.argv[2] || 30);
const tabs = process.argv.length > 3 ? process.argv.slice(3) : Object.keys(CASES);
await withHostPage(async (page) => {
  await page.click('button.properties');
  for (const tab of tabs) {
    const c = CASES[tab];
    await page.click(`[role=tab]:text-is("${tab}")`);
    const field = `[data-template="${c.tmpl}"] [data-ctl="${c.field}"]`;
    await page.waitForSelector(field);
    const times = [];
    for (let i = 0; i < runs; i++) {
      await page.fill(field, c.typed(i));
      times.push(await timeClick(page, `[data-template="${c.tmpl}"] button[data-ctl="${c.write}"]`,
        ([sel, want]) => document.querySelector(sel).value === want, [field, c.shown(i)]));
    }
    report(`"${tab}" Write to read-back shown`, times);
  }
});
