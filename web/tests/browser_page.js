// The page in headless Chromium (Debian's chromium through puppeteer-core), served from
// 127.0.0.1 by a small static server of this test and opened from file://: files, a folder and a
// disc image are uploaded, and every row in window.zarfRows must equal zarf-scan's JSON Lines row
// (--lang en --inside) for the same files. After load the page must ask for nothing more.
//   node browser_page.js INDEX_HTML NATIVE_ZARF_SCAN SOURCE_DIR
// Ends with 77 (skipped) where Chromium or puppeteer-core is missing.
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { Forget, kWait, Launch, Rows, Serve, Upload, WaitState } = require('./chromium');
const { MakeFixtures, NativeLines, SampleFolders, Walk } = require('./fixtures');

// zarf-scan's rows for `names` relative to `cwd`, parsed, in the order given.
function Expected(scan, cwd, names) {
  return names.flatMap((name) =>
    NativeLines(scan, cwd, name, ['--format', 'jsonl', '--lang', 'en', '--inside'])
      .map((line) => JSON.parse(line)));
}

// zarf-scan's whole output for `name` with `args` and --inside.
function Native(scan, cwd, name, args) {
  return require('child_process').execFileSync(scan, [...args, '--inside', '--', name],
    { cwd, encoding: 'utf8' });
}

function Sha256(file) {
  return require('crypto').createHash('sha256').update(fs.readFileSync(file)).digest('hex');
}

// Drops `files` (folders too) on the page, as a file manager would, and returns the rows when
// `classified`.
async function Drop(page, files, classified) {
  const cdp = await page.createCDPSession();
  const data = { items: [], files, dragOperationsMask: 1 };
  await Forget(page);
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await cdp.send('Input.dispatchDragEvent', { type, x: 20, y: 20, data });
  }
  return classified ? Rows(page) : null;
}

// Clicks the export button `id` and returns the text of the file it saves.
async function Export(page, id, folder, name) {
  const file = path.join(folder, name);
  fs.rmSync(file, { force: true });
  await page.click(`#${id}`);
  for (let waited = 0; !fs.existsSync(file); waited += 50) {
    if (waited > kWait) throw new Error(`no ${name} saved`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return fs.readFileSync(file, 'utf8');
}

// zarf-scan's order of paths in one folder walk: name by name, by their bytes.
function ComparePaths(a, b) {
  const x = a.split('/');
  const y = b.split('/');
  for (let i = 0; i < Math.min(x.length, y.length); ++i) {
    if (x[i] !== y[i]) return ByName(x[i], y[i]);
  }
  return x.length - y.length;
}

function ByName(a, b) { return Buffer.compare(Buffer.from(a), Buffer.from(b)); }

async function Check(browser, url, scan, source, fixtures, what) {
  const page = await browser.newPage();
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'zarf-web-downloads-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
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

  // Every control shown has a label (the file inputs are hidden behind buttons of their own).
  const unlabelled = await page.evaluate(() => Array.from(
    document.querySelectorAll('input, button, select'))
    .filter((c) => !c.hidden && !(c.labels && c.labels.length) && !c.getAttribute('aria-label') &&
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
  // The compressors the wasm build takes from libraries of their own.
  for (const name of ['tree/ARJ_DOS.ARJ.zst', 'tree/ZIP.ZIP.lz4']) {
    if (!fs.existsSync(path.join(fixtures.root, name))) continue;
    assert.ok(rows.some((r) => r.container && r.container[0] === name),
              `${what}: no members of ${name}`);
  }

  // The disc image, and the containers inside it.
  if (fixtures.iso) {
    rows = await Upload(page, 'files', [fixtures.iso]);
    assert.deepStrictEqual(rows, Expected(scan, fixtures.root, ['disc.iso']), `${what}: the image`);
  }

  // Dropped: the folder and the image together, the folder walked through its entries. A page
  // opened from file:// gets no folder's entries from Chromium, and says so.
  const dropped = [fixtures.tree, ...(fixtures.iso ? [fixtures.iso] : [])];
  if (url.startsWith('file:')) {
    await Drop(page, [fixtures.tree], false);
    await page.waitForFunction(() => /folder button/.test(document.getElementById('status')
      .textContent), { timeout: kWait });
    dropped.shift();
  }
  const names = dropped.map((file) => path.relative(fixtures.root, file));
  rows = await Drop(page, dropped, true);
  const expectedDrop = names.flatMap((name) => name === 'tree' ? inTree : [name]);
  assert.deepStrictEqual(rows, Expected(scan, fixtures.root, expectedDrop.sort(ComparePaths)),
                         `${what}: the drop`);

  // The table follows the language switch; the rows stay zarf-scan's English ones.
  await page.click('input[name="language"][value="de"]');
  const cells = await page.$$eval('#rows tbody td', (tds) => tds.map((td) => td.textContent));
  assert.ok(cells.includes('unbekannt'), `${what}: no German type in the table`);
  assert.strictEqual(await page.$eval('#privacy', (p) => p.textContent.includes('nichts')), true);

  // The exports are zarf-scan's output in the page's language, byte for byte; with the SHA-256
  // asked for, each file's row ends with its hash.
  const [dir, last] = fs.existsSync(path.join(fixtures.tree, 'SET.ZIP')) ?
    [fixtures.tree, 'SET.ZIP'] : [path.join(fixtures.tree, 'DOS'), 'demo.zip'];
  await Upload(page, 'files', [path.join(dir, last)]);
  assert.strictEqual(await Export(page, 'export-csv', downloads, 'zarf.csv'),
                     Native(scan, dir, last, ['--format', 'csv', '--lang', 'de']),
                     `${what}: the CSV export`);
  assert.strictEqual(await Export(page, 'export-jsonl', downloads, 'zarf.jsonl'),
                     Native(scan, dir, last, ['--format', 'jsonl', '--lang', 'de']),
                     `${what}: the JSON Lines export`);
  await page.click('#sha256');
  const big = [path.join(fixtures.tree, 'BIG.BIN'), path.join(fixtures.tree, 'SET.ZIP')];
  await Upload(page, 'files', big);
  const hashed = (await Export(page, 'export-jsonl', downloads, 'zarf.jsonl')).split('\n')
    .filter(Boolean).map((line) => JSON.parse(line)).filter((row) => !row.container);
  assert.deepStrictEqual(hashed.map((row) => [row.path, row.sha256]),
                         big.map((file) => [path.basename(file), Sha256(file)]),
                         `${what}: the SHA-256`);
  await page.click('#sha256');

  assert.deepStrictEqual(errors, [], `${what}: errors on the page`);
  // A worker started again after a cancel comes from the page's own Blob, not the network.
  assert.deepStrictEqual(requests.slice(loaded).filter((url) => !url.startsWith('blob:')), [],
                         `${what}: requests after load`);
  await page.close();
  fs.rmSync(downloads, { recursive: true, force: true });
  return rows.length;
}

async function main() {
  const [index, scan, source] = process.argv.slice(2).map((a) => path.resolve(a));
  const chromium = await Launch(source);
  const fixtures = MakeFixtures(source);
  for (const note of fixtures.notes) console.log(`note: ${note}`);
  const server = await Serve(index);
  try {
    const url = `http://127.0.0.1:${server.address().port}/`;
    const served = await Check(chromium.browser, url, scan, source, fixtures, 'served');
    assert.strictEqual(server.requests, 1, 'the served page asked for more than itself');
    const local = await Check(chromium.browser, `file://${path.resolve(index)}`, scan, source,
                              fixtures, 'file://');
    console.log(`served and file://: every row equals zarf-scan's (${served}, ${local} rows)`);
  } finally {
    await chromium.close();
    server.close();
    fs.rmSync(fixtures.root, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
