// The wasm build under Node against native zarf-scan: for every sample and every container made
// from them, each row's JSON Lines and CSV line, in English and German, from bytes and from a
// reader, equals zarf-scan's line for the same file (--inside, defaults).
//   node node_rows.js ZARF_JS NATIVE_ZARF_SCAN SOURCE_DIR
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { MakeFixtures, NativeLines, Walk } = require('./fixtures');

async function main() {
  const [modulePath, scan, source] = process.argv.slice(2).map((a) => path.resolve(a));
  const ZarfModule = require(path.resolve(modulePath));
  const wasm = fs.readFileSync(path.join(path.dirname(modulePath), 'zarf.wasm'));
  const zarf = await ZarfModule({ wasmBinary: wasm });
  const fixtures = MakeFixtures(source);
  for (const note of fixtures.notes) console.log(`note: ${note}`);
  const files = Walk(fixtures.tree, fixtures.root).map((name) => [fixtures.root, name]);
  if (fixtures.iso) files.push([fixtures.root, 'disc.iso']);
  const formats = [
    ['jsonEn', ['--format', 'jsonl', '--lang', 'en']],
    ['jsonDe', ['--format', 'jsonl', '--lang', 'de']],
    ['csvEn', ['--format', 'csv', '--lang', 'en']],
    ['csvDe', ['--format', 'csv', '--lang', 'de']],
  ];
  let rows = 0;
  let members = 0;
  let packed = 0;
  for (const [cwd, name] of files) {
    const bytes = fs.readFileSync(path.join(cwd, name));
    const modified = Math.floor(fs.statSync(path.join(cwd, name)).mtimeMs / 1000);
    const address = zarf._malloc(Math.max(bytes.length, 1));
    zarf.HEAPU8.set(bytes, address);
    const fromBytes = zarf.identifyBytes(address, bytes.length, name, modified, true);
    zarf._free(address);
    // The reader hands out at most 1000 bytes a read, so that reads meet their ends anywhere.
    const fd = fs.openSync(path.join(cwd, name), 'r');
    const reader = {
      read(offset, count, to) {
        const buffer = Buffer.alloc(Math.min(count, 1000));
        const got = fs.readSync(fd, buffer, 0, buffer.length, offset);
        zarf.HEAPU8.set(buffer.subarray(0, got), to);
        return got;
      },
    };
    const fromReader = zarf.identifyReader(reader, bytes.length, name, modified, true);
    fs.closeSync(fd);
    for (const [key, args] of formats) {
      const expected = NativeLines(scan, cwd, name, [...args, '--inside']);
      assert.deepStrictEqual(fromBytes.map((r) => r[key]), expected, `${name} ${key} (bytes)`);
      assert.deepStrictEqual(fromReader.map((r) => r[key]), expected, `${name} ${key} (reader)`);
    }
    rows += fromBytes.length;
    members += fromBytes.length - 1;
    packed += fromBytes.filter((r) => JSON.parse(r.jsonEn).packer.length > 0).length;
  }
  // The fixtures must have reached into the containers, or the walk was not tested.
  assert.ok(members > 20, `only ${members} member rows`);
  assert.ok(packed >= 3, `only ${packed} rows with packer findings`);
  const [cwd, name] = files[0];
  const header = require('child_process').execFileSync(scan, ['--format', 'csv', name], { cwd })
    .toString().split('\r\n')[0];
  assert.strictEqual(zarf.csvHeader(), header);
  fs.rmSync(fixtures.root, { recursive: true });
  console.log(`${files.length} files, ${rows} rows (${members} members) equal zarf-scan's`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
