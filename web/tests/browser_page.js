// The page in headless Chromium (Debian's chromium through puppeteer-core), served from
// 127.0.0.1 by a small static server of this test and opened from file://: files, a folder and a
// disc image are uploaded, and every row in window.zarfRows must equal zarf-scan's JSON Lines row
// (--lang en --inside) for the same files. After load the page must ask for nothing more.
//   node browser_page.js INDEX_HTML NATIVE_ZARF_SCAN SOURCE_DIR
// Ends with 77 (skipped) where Chromium or puppeteer-core is missing.
'use strict';
const assert = require('assert');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { MakeFixtures, NativeLines, SampleFolders, Walk } = require('./fixtures');

const kChromium = '/usr/bin/chromium';
const kWait = 120000;

function Skip(why) {
  console.log(`skipped: ${why}`);
  process.exit(77);
}

// Serves `file` at / and nothing else; counts the requests.
function Serve(file) {
  const server = http.createServer((request, response) => {
    server.requests += 1;
    if (request.url === '/' || request.url === '/index.html') {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end(fs.readFileSync(file));
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  server.requests = 0;
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function WaitState(page, value) {
  await page.waitForFunction((v) => document.body.dataset.state === v, { timeout: kWait }, value);
}

// Uploads `files` through the input `id` and returns the page's rows once they are done.
async function Upload(page, id, files) {
  const input = await page.$(`#${id}`);
  await input.uploadFile(...files);
  await WaitState(page, 'done');
  return page.evaluate(() => window.zarfRows);
}

// zarf-scan's rows for `names` relative to `cwd`, parsed, in the order given.
function Expected(scan, cwd, names) {
  return names.flatMap((name) =>
    NativeLines(scan, cwd, name, ['--format', 'jsonl', '--lang', 'en', '--inside'])
      .map((line) => JSON.parse(line)));
}

function ByName(a, b) { return Buffer.compare(Buffer.from(a), Buffer.from(b)); }

async function Check(browser, url, scan, source, fixtures, what) {
  const page = await browser.newPage();
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);
  await WaitState(page, 'ready');
  const loaded = requests.length;
  // Offline from here on (the page's own network, which its worker shares).
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions',
                 { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });

  // Every control has a label.
  const unlabelled = await page.evaluate(() => Array.from(
    document.querySelectorAll('input, button, select'))
    .filter((c) => !(c.labels && c.labels.length) && !c.getAttribute('aria-label') &&
                   !c.textContent.trim())
    .map((c) => c.id || c.outerHTML));
  assert.deepStrictEqual(unlabelled, [], `${what}: controls without a label`);

  // The samples, as files chosen one by one: their names are the paths.
  const samples = SampleFolders(source).flatMap(([dir, names]) => names.map((n) => [dir, n]))
    .sort((a, b) => ByName(a[1], b[1]));
  let rows = await Upload(page, 'files', samples.map(([dir, n]) => path.join(dir, n)));
  const expectedSamples = samples.flatMap(([dir, n]) => Expected(scan, dir, [n]));
  assert.deepStrictEqual(rows, expectedSamples, `${what}: the samples`);

  // A folder: paths below the folder's name, in zarf-scan's walk order.
  rows = await Upload(page, 'folder', [fixtures.tree]);
  const inTree = Walk(fixtures.tree, fixtures.root);
  assert.deepStrictEqual(rows, Expected(scan, fixtures.root, inTree), `${what}: the folder`);
  assert.ok(rows.some((r) => r.container && r.container.length === 3),
            `${what}: no members two levels down`);

  // The disc image, and the containers inside it.
  if (fixtures.iso) {
    rows = await Upload(page, 'files', [fixtures.iso]);
    assert.deepStrictEqual(rows, Expected(scan, fixtures.root, ['disc.iso']), `${what}: the image`);
  }

  // The table follows the language switch; the rows stay zarf-scan's English ones.
  await page.click('input[name="language"][value="de"]');
  const cells = await page.$$eval('#rows tbody td', (tds) => tds.map((td) => td.textContent));
  assert.ok(cells.includes('unbekannt'), `${what}: no German type in the table`);
  assert.strictEqual(await page.$eval('#privacy', (p) => p.textContent.includes('nichts')), true);

  assert.deepStrictEqual(errors, [], `${what}: errors on the page`);
  assert.deepStrictEqual(requests.slice(loaded), [], `${what}: requests after load`);
  await page.close();
  return rows.length;
}

async function main() {
  const [index, scan, source] = process.argv.slice(2).map((a) => path.resolve(a));
  if (!fs.existsSync(kChromium)) Skip(`no ${kChromium} (Debian package chromium)`);
  let puppeteer;
  try {
    puppeteer = require(path.join(source, 'web', 'node_modules', 'puppeteer-core'));
  } catch (e) {
    Skip('no puppeteer-core: run `npm ci` in web/');
  }
  const fixtures = MakeFixtures(source);
  for (const note of fixtures.notes) console.log(`note: ${note}`);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zarf-web-chromium-'));
  const server = await Serve(index);
  const browser = await puppeteer.launch({
    executablePath: kChromium,
    headless: true,
    userDataDir: profile,
    args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--allow-file-access-from-files'],
  });
  try {
    const url = `http://127.0.0.1:${server.address().port}/`;
    const served = await Check(browser, url, scan, source, fixtures, 'served');
    assert.strictEqual(server.requests, 1, 'the served page asked for more than itself');
    const local = await Check(browser, `file://${path.resolve(index)}`, scan, source, fixtures,
                              'file://');
    console.log(`served and file://: every row equals zarf-scan's (${served}, ${local} rows)`);
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
    fs.rmSync(fixtures.root, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
