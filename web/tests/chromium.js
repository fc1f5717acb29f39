// What the page's Chromium tests share: Debian's chromium through puppeteer-core (skipped, with
// 77, where either is missing), a static server of the page, and waits for the page's state.
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

const kChromium = '/usr/bin/chromium';
const kWait = 120000;

function Skip(why) {
  console.log(`skipped: ${why}`);
  process.exit(77);
}

// Headless Chromium with a profile of its own; `close` ends it and removes the profile.
async function Launch(source) {
  if (!fs.existsSync(kChromium)) Skip(`no ${kChromium} (Debian package chromium)`);
  let puppeteer;
  try {
    puppeteer = require(path.join(source, 'web', 'node_modules', 'puppeteer-core'));
  } catch (e) {
    Skip('no puppeteer-core: run `npm ci` in web/');
  }
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zarf-web-chromium-'));
  // The sandbox needs a user other than root.
  const args = ['--headless=new', '--disable-gpu'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: kChromium, headless: true, userDataDir: profile, args,
  });
  return {
    browser,
    async close() {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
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

// Waits for the rows of a drop begun after the call of Forget.
async function Forget(page) { await page.evaluate(() => { window.zarfRows = null; }); }
async function Rows(page) {
  await page.waitForFunction(() => document.body.dataset.state === 'done' && window.zarfRows,
                             { timeout: kWait });
  console.log(await page.$eval('#status', (s) => s.textContent));
  return page.evaluate(() => window.zarfRows);
}

// Uploads `files` through the input `id` and returns the page's rows once they are done.
async function Upload(page, id, files) {
  await Forget(page);
  const input = await page.$(`#${id}`);
  await input.uploadFile(...files);
  return Rows(page);
}

module.exports = { Forget, kWait, Launch, Rows, Serve, Upload, WaitState };
