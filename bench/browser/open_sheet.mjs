// Browser timing: from a click on "Properties" to the node name shown, in Debian's chromium against a
// freshly started rx4host. Usage: node bench/browser/open_sheet.mjs [runs]   (RX4HOST names the host)
import { withHostPage, timeClick, report } from './lib.mjs';

const runs = Number(process.argv[2] || 30);
await withHostPage(async (page) => {
  const times = [];
  for (let i = 0; i < runs; i++) {
    await page.waitForSelector('button.properties:not([disabled])');
    times.push(await timeClick(page, 'button.properties',
      () => document.querySelector('[data-template="200"] input[data-ctl="343"]')?.value === 'RX4 Room 101'));
    await page.click('[data-template="sheet"] > button[data-ctl="1"]');
    await page.waitForSelector('[data-template="sheet"]', { state: 'detached' });
  }
  report('click "Properties" to node name shown', times);
});
