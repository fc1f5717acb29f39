// The browser page's speed, in headless Chromium (served from 127.0.0.1), against native
// zarf-scan -j 1 on the same files: 1,000 small files chosen at once as a folder, and one disc
// image with --inside; for each, where the page's time goes (the browser's reads, the wasm, the
// rest: messages, rows, table). Means of RUNS runs after one warm-up run.
//   node bench/web.js INDEX_HTML ZARF_SCAN TREE ISO [RUNS]
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const path = require('path');

const [index, scan, tree, iso] = process.argv.slice(2, 6).map((a) => path.resolve(a));
const runs = Number(process.argv[6] || 5);
const puppeteer = require(path.join(__dirname, '..', 'web', 'node_modules', 'puppeteer-core'));

function Mean(values) { return values.reduce((a, b) => a + b, 0) / values.length; }

function Native(cwd, args) {
  const times = [];
  for (let i = 0; i <= runs; ++i) {
    const start = process.hrtime.bigint();
    childProcess.execFileSync(scan, args, { cwd, stdio: ['ignore', 'ignore', 'inherit'] });
    if (i > 0) times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return Mean(times);
}

async function Page(page, id, files) {
  const timings = [];
  for (let i = 0; i <= runs; ++i) {
    await page.evaluate(() => { window.zarfRows = null; });
    await (await page.$(`#${id}`)).uploadFile(...files);
    await page.waitForFunction(() => document.body.dataset.state === 'done' && window.zarfRows,
                               { timeout: 600000 });
    if (i > 0) timings.push(await page.evaluate(() => window.zarfTiming));
  }
  const mean = {};
  for (const key of Object.keys(timings[0])) mean[key] = Mean(timings.map((t) => t[key]));
  return mean;
}

function Report(what, files, page, native) {
  const other = page.total - page.read - page.wasm - page.hash;
  console.log(`${what}: ${files} files, ${page.rows} rows`);
  console.log(`  page   ${page.total.toFixed(0)} ms (${(1000 * page.total / files).toFixed(0)} µs a ` +
              `file): reads ${page.read.toFixed(0)} ms, wasm ${page.wasm.toFixed(0)} ms, ` +
              `messages, rows and table ${other.toFixed(0)} ms`);
  console.log(`  worker ${page.worker.toFixed(0)} ms from the drop's message to its last`);
  console.log(`  native ${native.toFixed(0)} ms (${(1000 * native / files).toFixed(0)} µs a file), ` +
              `ratio ${(page.total / native).toFixed(1)}`);
}

async function main() {
  const server = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(fs.readFileSync(index));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium', headless: true,
    args: ['--headless=new', '--no-sandbox', '--disable-gpu'],
  });
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForFunction(() => document.body.dataset.state === 'ready');
    const files = childProcess.execFileSync('find', [tree, '-type', 'f']).toString().trim()
      .split('\n').length;
    const parent = path.dirname(tree);
    Report('folder of small files (--inside)', files, await Page(page, 'folder', [tree]),
           Native(parent, ['-j1', '--format', 'jsonl', '--inside', path.basename(tree)]));
    const size = fs.statSync(iso).size;
    Report(`disc image of ${(size / 2 ** 20).toFixed(0)} MiB (--inside)`, 1,
           await Page(page, 'files', [iso]),
           Native(path.dirname(iso), ['-j1', '--format', 'jsonl', '--inside', path.basename(iso)]));
  } finally {
    await browser.close();
    server.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
