// The page used as a person uses it, in headless Chromium: on a phone's width, with 10,000 files
// (no long task, rows before the run ends, a cancel), a file deleted after it was chosen, files
// chosen before the page is ready, the summary against the rows, the tree under a sort, a row's
// details, the settings, the language, the keyboard, the first view, the print style, and
// axe-core's checks (names, contrast) in both schemes.
//   node browser_use.js INDEX_HTML SOURCE_DIR
// Ends with 77 (skipped) where Chromium or puppeteer-core is missing.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { Forget, kWait, Launch, Rows, Serve, Upload, WaitState } = require('./chromium');
const { MakeFixtures } = require('./fixtures');

const kManyFiles = 10000;

// A folder of `count` small files: samples and short texts, each a little different.
function ManyFiles(root, source, count) {
  const dir = path.join(root, 'many');
  const samples = ['zip_deflate.zip', 'arj_dos.arj', 'stored.arc'].map((name) =>
    fs.readFileSync(path.join(source, 'tests', 'samples', name)));
  for (let i = 0; i < count; ++i) {
    const sub = path.join(dir, `d${Math.floor(i / 1000)}`);
    if (i % 1000 === 0) fs.mkdirSync(sub, { recursive: true });
    const bytes = i % 10 === 0 ? samples[(i / 10) % samples.length] : Buffer.from(`file ${i}\n`);
    fs.writeFileSync(path.join(sub, `f${i}.bin`), bytes);
  }
  return dir;
}

// axe-core's WCAG 2 A and AA checks of the page as it stands; the rule ids that fail, each
// with the elements.
async function Axe(page, axeSource) {
  await page.evaluate(axeSource);
  const result = await page.evaluate(async () => {
    const found = await window.axe.run(document, { runOnly: ['wcag2a', 'wcag2aa'] });
    return found.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(' ')}`);
  });
  return result;
}

// The accessible names Chromium gives the table's column headers.
async function HeaderNames(page) {
  const names = [];
  for (const th of await page.$$('#rows thead th')) {
    const node = await page.accessibility.snapshot({ root: th, interestingOnly: false });
    names.push(node.name);
  }
  return names;
}

// The longest main-thread task of the page's own, in ms, from a PerformanceObserver; whether
// rows were in the table while the run was still working; how often the status line changed.
// All reset by Watch. A choice of files through an input comes in the browser's own task that
// makes the File list (1.7 s for 10,000 files in Chromium 136, before any script of the page can
// run); of that task only the part from the change event on is the page's.
async function Watch(page) {
  await page.evaluate(() => {
    window.testWatch = { longest: 0, browser: 0, rowsWhileWorking: false, statusChanges: 0 };
    if (!window.testObserver) {
      let changed = 0;
      window.addEventListener('change', () => { changed = performance.now(); }, true);
      window.testObserver = new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) {
          const end = entry.startTime + entry.duration;
          const own = changed > entry.startTime && changed < end ? end - changed : entry.duration;
          window.testWatch.longest = Math.max(window.testWatch.longest, own);
          window.testWatch.browser = Math.max(window.testWatch.browser, entry.duration - own);
        }
      });
      window.testObserver.observe({ type: 'longtask' });
      new MutationObserver(() => { window.testWatch.statusChanges += 1; })
        .observe(document.getElementById('status'), { childList: true, characterData: true,
                                                      subtree: true });
      setInterval(() => {
        if (document.body.dataset.state === 'working' &&
            document.querySelector('#rows tbody tr')) window.testWatch.rowsWhileWorking = true;
      }, 20);
    }
  });
}

async function Many(page, dir) {
  await Watch(page);
  const rows = await Upload(page, 'folder', [dir]);
  assert.strictEqual(rows.filter((r) => !r.container).length, kManyFiles, 'the many files');
  const watch = await page.evaluate(() => window.testWatch);
  console.log(`${kManyFiles} files: the page's longest task ${watch.longest.toFixed(0)} ms ` +
              `(the browser's File list ${watch.browser.toFixed(0)} ms), ` +
              `${watch.statusChanges} changes of the status line`);
  assert.ok(watch.longest <= 200, `a long task of ${watch.longest} ms`);
  assert.ok(watch.rowsWhileWorking, 'no rows in the table before the run ended');
  assert.ok(watch.statusChanges <= 4, `the status line changed ${watch.statusChanges} times`);
  // Dropped, the folder is walked a file at a time: no task of the browser's is long either.
  await Watch(page);
  const cdp = await page.createCDPSession();
  const data = { items: [], files: [dir], dragOperationsMask: 1 };
  await Forget(page);
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await cdp.send('Input.dispatchDragEvent', { type, x: 20, y: 20, data });
  }
  const dropped = await Rows(page);
  assert.strictEqual(dropped.filter((r) => !r.container).length, kManyFiles, 'the files dropped');
  const drop = await page.evaluate(() => window.testWatch);
  assert.ok(drop.longest <= 200 && drop.browser === 0, `dropped: a long task of ${drop.longest} ms`);
  assert.ok(drop.rowsWhileWorking, 'dropped: no rows in the table before the run ended');

  // A filter and a sort of them leave no long task; the files keep the code's order.
  await Watch(page);
  await page.type('#filter', '.bin');
  await page.click('#rows th[data-key="errorlevel"] button');
  const codes = await page.$$eval('#rows tbody tr[data-depth="0"]', (trs) =>
    trs.map((tr) => window.zarfRows[Number(tr.dataset.order)].errorlevel));
  assert.deepStrictEqual(codes, codes.slice().sort((a, b) => a - b), 'sorted by code');
  const longest = await page.evaluate(() => window.testWatch.longest);
  assert.ok(longest <= 200, `a filter or sort of ${longest} ms`);
  await page.$eval('#filter', (input) => { input.value = ''; });
  await page.type('#filter', ' ');
}

// A cancel in the middle of the many files: the page stops at once, and takes a choice after.
async function Cancel(page, dir, sample) {
  await Forget(page);
  await (await page.$('#folder')).uploadFile(dir);
  await page.waitForFunction(() => document.body.dataset.state !== 'done' &&
    document.querySelectorAll('#rows tbody tr').length > 0, { timeout: kWait });
  await page.click('#cancel');
  const counted = await page.evaluate(() => new Promise((resolve) => {
    const start = performance.now();
    const count = () => window.zarfRows ? window.zarfRows.length : -1;
    const check = () => {
      if (document.body.dataset.state !== 'working') {
        const at = count();
        const ms = performance.now() - start;
        setTimeout(() => resolve({ ms, at, after: count() }), 1500);
      } else {
        setTimeout(check, 10);
      }
    };
    check();
  }));
  assert.ok(counted.ms < 1000, `the cancel took ${counted.ms} ms`);
  assert.ok(counted.at < kManyFiles, 'the cancel came after the last row');
  assert.strictEqual(counted.after, counted.at, 'rows came after the cancel');
  assert.match(await page.$eval('#status', (s) => s.textContent), /^Cancelled after/);
  const rows = await Upload(page, 'files', [sample]);
  assert.strictEqual(rows[0].path, path.basename(sample));

  // A second choice during a run replaces it, and says so.
  await page.evaluate(() => {
    const status = document.getElementById('status');
    window.testStatus = [];
    new MutationObserver(() => window.testStatus.push(status.textContent))
      .observe(status, { childList: true, characterData: true });
  });
  await (await page.$('#folder')).uploadFile(dir);
  await WaitState(page, 'working');
  const second = await Upload(page, 'files', [sample]);
  assert.deepStrictEqual(second.map((r) => r.path), ['demo.zip', 'demo.zip//liesmich.txt']);
  const said = await page.evaluate(() => window.testStatus);
  assert.ok(said.includes('The earlier run was cancelled; classifying 1 file ...'),
            `the second choice: ${said}`);
}

// A file deleted after it was chosen, while a large one before it is read and hashed.
async function Deleted(page, root) {
  const dir = path.join(root, 'deleted');
  fs.mkdirSync(dir);
  const big = path.join(dir, 'A.BIN');
  fs.writeFileSync(big, Buffer.alloc(96 << 20, 0x41));
  const gone = path.join(dir, 'Z.TXT');
  fs.writeFileSync(gone, 'chosen, then deleted');
  await page.click('#sha256');
  await page.evaluate(() => { window.testProgress = []; });
  await Forget(page);
  await (await page.$('#files')).uploadFile(big, gone);
  // Deleted once the page has its File, while the worker reads the large one.
  await WaitState(page, 'working');
  fs.rmSync(gone);
  const rows = await Rows(page);
  assert.deepStrictEqual(rows.map((r) => [r.path, r.error]),
                         [['A.BIN', null], ['Z.TXT', 'read-failed']], 'the deleted file');
  const cells = await page.$$eval('#rows tbody td.error', (tds) => tds.map((td) => td.textContent));
  assert.deepStrictEqual(cells, ['read-failed']);
  // The large file's progress came in bytes while it was read.
  const progress = await page.evaluate(() => window.testProgress.filter((p) => p.index === 0));
  assert.ok(progress.length > 0 && progress.every((p) => p.size === 96 << 20 && p.bytes > 0 &&
                                                        p.bytes <= p.size),
            `progress within the large file: ${JSON.stringify(progress)}`);
  await Forget(page);
  await page.click('#sha256');
  await Rows(page);
}

// The summary's bars count the rows by type; a click on one shows only its rows.
async function Summary(page) {
  const rows = await page.evaluate(() => window.zarfRows);
  const expected = {};
  for (const row of rows) expected[row.type] = (expected[row.type] || 0) + 1;
  const bars = await page.$$eval('#by-type button', (buttons) =>
    buttons.map((b) => [b.dataset.type, Number(b.dataset.count)]));
  assert.deepStrictEqual(Object.fromEntries(bars), expected, 'the summary by type');
  const [type, count] = bars.find(([t]) => t === 'ZIP');
  await page.click('#by-type button[data-type="ZIP"]');
  const types = await page.$$eval('#rows tbody tr', (trs) =>
    trs.map((tr) => window.zarfRows[Number(tr.dataset.order)].type));
  assert.deepStrictEqual(types, Array(count).fill(type), 'the table filtered to ZIP');
  await page.click('#type-filter');
  assert.strictEqual(await page.$$eval('#rows tbody tr', (trs) => trs.length), rows.length);
  // The filter looks at the Code column: "4" finds the ARJ file, whose name holds no 4.
  await page.type('#filter', '4');
  const paths = await page.$$eval('#rows tbody tr', (trs) =>
    trs.map((tr) => window.zarfRows[Number(tr.dataset.order)].path));
  assert.ok(paths.includes('tree/DOS/arj_dos.arj'), `the filter by code: ${paths}`);
  await page.$eval('#filter', (input) => { input.value = ''; });
  await page.type('#filter', ' ');
}

// Sorted by type, the files are in the type's order and each member stays under its container,
// one step deeper.
async function Tree(page) {
  await page.click('#rows th[data-key="type"] button');
  const shown = await page.$$eval('#rows tbody tr', (trs) => trs.map((tr) => ({
    depth: Number(tr.dataset.depth), row: window.zarfRows[Number(tr.dataset.order)],
    indent: parseFloat(getComputedStyle(tr.querySelector('td.path')).paddingLeft) })));
  const key = (row) => row.container ? [...row.container, row.member].join('\0') : row.path;
  const chain = [];
  let lastType = '';
  for (const { depth, row, indent } of shown) {
    assert.strictEqual(depth, row.container ? row.container.length : 0, `${row.path}: depth`);
    assert.ok(depth <= chain.length, `${row.path} below no container`);
    chain.length = depth;
    if (depth > 0) {
      assert.strictEqual(row.container.join('\0'), key(chain[depth - 1].row),
                         `${row.path} away from its container`);
      assert.ok(indent > chain[depth - 1].indent, `${row.path} not indented under its container`);
    } else {
      assert.ok(row.type.toLowerCase() >= lastType, `${row.path} out of the type's order`);
      lastType = row.type.toLowerCase();
    }
    chain.push({ row, indent });
  }
  assert.ok(shown.some((s) => s.depth === 2), 'no second-level members shown');
  // A collapsed container hides its members, and shows them again.
  const before = shown.length;
  const toggle = await page.$('#rows tbody .toggle[aria-expanded="true"]');
  await toggle.click();
  const after = await page.$$eval('#rows tbody tr', (trs) => trs.length);
  assert.ok(after < before, 'a collapse hid nothing');
  await page.click('#rows tbody .toggle[aria-expanded="false"]');
  assert.strictEqual(await page.$$eval('#rows tbody tr', (trs) => trs.length), before);
}

// Every control is named, the column headers by their column alone, and the text keeps 4.5:1
// in both schemes, with results, the summary and a row's details shown.
async function Accessible(page, axeSource, what) {
  for (const scheme of ['light', 'dark']) {
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
    assert.deepStrictEqual(await Axe(page, axeSource), [], `${what}, ${scheme}: axe-core`);
  }
  const columns = await page.$$eval('#rows thead th span', (spans) =>
    spans.map((s) => s.textContent));
  assert.deepStrictEqual(await HeaderNames(page), columns, `${what}: the column headers' names`);
  const sorts = await page.$$eval('#rows thead th button', (bs) =>
    bs.map((b) => b.getAttribute('aria-label')));
  assert.deepStrictEqual(sorts, columns.map((c) => `Sort by ${c}`), `${what}: the sort buttons`);
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
}

// A ZIP row's details: the code's meaning, the PUID linked to PRONOM and the report.
async function Details(page) {
  const zip = await page.evaluateHandle(() =>
    Array.from(document.querySelectorAll('#rows tbody tr'))
      .find((tr) => window.zarfRows[Number(tr.dataset.order)].type === 'ZIP')
      .querySelector('button.details'));
  await zip.click();
  const details = await page.$eval('#details', (d) => ({
    open: d.open, text: d.querySelector('dl').textContent,
    link: (d.querySelector('dl a') || {}).href, report: d.querySelector('pre').textContent }));
  assert.ok(details.open, 'no details');
  assert.match(details.text, /^Code\d+: ZIP, unpacked with PKUNZIP/, 'the details');
  assert.strictEqual(details.link, 'https://www.nationalarchives.gov.uk/PRONOM/x-fmt/263');
  assert.match(details.report, /ZIP/, 'the report');
  return async () => page.click('#details form button');
}

async function main() {
  const [index, source] = process.argv.slice(2).map((a) => path.resolve(a));
  const axeSource = fs.readFileSync(
    path.join(source, 'web', 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
  const chromium = await Launch(source);
  const fixtures = MakeFixtures(source);
  const root = fixtures.root;
  const server = await Serve(index);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const sample = path.join(source, 'samples', 'demo.zip');
  try {
    const page = await chromium.browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));

    // Files chosen before the page is ready wait for it: the worker's "ready" is held back.
    // The worker's progress within large files is kept in window.testProgress.
    await page.evaluateOnNewDocument(() => {
      const Real = window.Worker;
      let first = true;
      window.testProgress = [];
      window.Worker = class extends Real {
        set onmessage(take) {
          super.onmessage = (event) => {
            if (event.data.type === 'progress') window.testProgress.push(event.data);
            if (first && event.data.type === 'ready') {
              first = false;
              setTimeout(() => take(event), 1000);
            } else {
              take(event);
            }
          };
        }
      };
    });
    await page.setViewport({ width: 390, height: 844 });
    await page.goto(url);
    assert.strictEqual(await page.evaluate(() => document.body.dataset.state), 'loading');
    await Forget(page);
    await (await page.$('#files')).uploadFile(sample);
    assert.match(await page.$eval('#status', (s) => s.textContent), /^1 file chosen/);
    const early = await Rows(page);
    assert.strictEqual(early[0].path, 'demo.zip', 'the file chosen before ready');
    assert.match(await page.$eval('#status', (s) => s.textContent), /^1 file, 2 rows, in /);

    // On a phone's width the document does not scroll sideways, with the SHA-256 column too.
    await page.click('#sha256');
    await Upload(page, 'folder', [fixtures.tree]);
    const widths = await page.evaluate(() =>
      [document.documentElement.scrollWidth, window.innerWidth]);
    assert.ok(widths[0] <= widths[1], `390 px: the document is ${widths[0]} px wide`);
    await Accessible(page, axeSource, '390 px');
    await page.click('#sha256');

    await page.setViewport({ width: 1280, height: 800 });
    await Upload(page, 'folder', [fixtures.tree]);
    await Summary(page);
    await Tree(page);
    await Accessible(page, axeSource, '1280 px');
    const close = await Details(page);
    for (const scheme of ['light', 'dark']) {
      await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
      assert.deepStrictEqual(await Axe(page, axeSource), [], `the details, ${scheme}: axe-core`);
    }
    await close();

    // PUID and MIME only when a row has one.
    const headers = () => page.$$eval('#rows thead th', (ths) => ths.map((th) => th.dataset.key));
    const text = path.join(root, 'plain.txt');
    fs.writeFileSync(text, 'no archive');
    const arc = path.join(source, 'tests', 'samples', 'stored.arc');
    for (const [file, puid, mime] of [[text, false, false], [arc, false, true],
                                       [sample, true, true]]) {
      await Upload(page, 'files', [file]);
      const keys = await headers();
      assert.deepStrictEqual([keys.includes('puid'), keys.includes('mime')], [puid, mime],
                             `the columns of ${path.basename(file)}: ${keys}`);
    }

    // A changed setting classifies the files again; the settings outlive a reload.
    await Upload(page, 'files', [sample]);
    await Forget(page);
    await page.click('#inside');
    assert.strictEqual((await Rows(page)).length, 1, 'no run again without the members');
    await page.click('input[name="language"][value="de"]');
    await page.reload();
    await WaitState(page, 'ready');
    assert.deepStrictEqual(await page.evaluate(() =>
      [document.getElementById('inside').checked, document.documentElement.lang, document.title]),
    [false, 'de', 'ZARF: welcher Packer es war'], 'the settings after a reload');
    await page.click('#inside');

    // German: the status, its plurals and the file buttons; Enter on a button chooses.
    // (The chooser is caught through CDP, its interception on before the key is pressed.)
    const cdp = await page.createCDPSession();
    await cdp.send('Page.enable');
    await cdp.send('Page.setInterceptFileChooserDialog', { enabled: true });
    const opened = new Promise((resolve) => cdp.once('Page.fileChooserOpened', resolve));
    await page.focus('#choose-files');
    await page.keyboard.press('Enter');
    const { backendNodeId } = await opened;
    await Forget(page);
    await cdp.send('DOM.setFileInputFiles', { files: [sample], backendNodeId });
    await Rows(page);
    await cdp.send('Page.setInterceptFileChooserDialog', { enabled: false });
    assert.match(await page.$eval('#status', (s) => s.textContent), /^1 Datei, 2 Zeilen, in /);
    assert.strictEqual(await page.$eval('#choose-files', (b) => b.textContent), 'Dateien wählen');
    await page.click('input[name="language"][value="en"]');

    // The drag highlight stays while the drag moves over the drop area's children.
    const highlighted = await page.evaluate(() => {
      const drop = document.getElementById('drop');
      const fire = (type, target) => target.dispatchEvent(
        new DragEvent(type, { bubbles: true, cancelable: true }));
      fire('dragenter', drop);
      fire('dragenter', drop.querySelector('p'));
      fire('dragleave', drop);
      const during = document.body.classList.contains('dragging');
      fire('dragleave', drop.querySelector('p'));
      return [during, document.body.classList.contains('dragging')];
    });
    assert.deepStrictEqual(highlighted, [true, false], 'the drag highlight');

    await Deleted(page, root);

    // Clear empties the table and brings back the first view: the 48 types and the sample.
    await page.click('#clear');
    assert.deepStrictEqual(await page.evaluate(() => [window.zarfRows.length,
      document.querySelectorAll('#rows tbody tr').length, document.getElementById('intro').hidden,
      document.querySelectorAll('#type-list li').length]), [0, 0, false, 48], 'after Clear');
    await Forget(page);
    await page.click('#sample');
    assert.deepStrictEqual((await Rows(page)).map((r) => r.path),
                           ['demo.zip', 'demo.zip//liesmich.txt'], 'the sample');
    // Printed: the results alone.
    await page.emulateMediaType('print');
    assert.deepStrictEqual(await page.evaluate(() => ['drop', 'rows'].map((id) =>
      getComputedStyle(document.getElementById(id)).display)), ['none', 'table'], 'print');
    await page.emulateMediaType(null);

    const many = ManyFiles(root, source, kManyFiles);
    await Many(page, many);
    await Cancel(page, many, sample);

    assert.deepStrictEqual(errors, [], 'errors on the page');
    console.log('the page as people use it: every check passed');
  } finally {
    await chromium.close();
    server.close();
    fs.rmSync(root, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
