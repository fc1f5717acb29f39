// The files the wasm tests classify: the repository's samples, and containers made here by real
// archivers (each skipped, with a note, where its tool is missing) holding those samples.
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

function Has(tool) {
  return childProcess.spawnSync('sh', ['-c', `command -v ${tool}`]).status === 0;
}

function Run(cwd, tool, ...args) {
  childProcess.execFileSync(tool, args, { cwd, stdio: ['ignore', 'ignore', 'inherit'] });
}

// The sample folders of the repository, as [folder, names].
function SampleFolders(source) {
  return ['samples', 'tests/samples', 'scan/testdata'].map((folder) => {
    const dir = path.join(source, folder);
    return [dir, fs.readdirSync(dir).filter((n) => fs.statSync(path.join(dir, n)).isFile()).sort()];
  });
}

// Makes a folder `tree` (the samples in sub-folders, and containers of them) and, beside it,
// the disc image disc.iso of that tree. Returns { root, tree, iso, notes }.
function MakeFixtures(source) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'zarf-web-test-'));
  const tree = path.join(root, 'tree');
  const dos = path.join(tree, 'DOS');
  fs.mkdirSync(path.join(dos, 'UTIL'), { recursive: true });
  const notes = [];
  for (const [dir, names] of SampleFolders(source)) {
    for (const name of names) fs.copyFileSync(path.join(dir, name), path.join(dos, name));
  }
  // Plain DOS EXE files of 200 bytes, their load image the whole file, with packers' marks.
  const exe = (patches) => {
    const file = Buffer.alloc(200);
    file.write('MZ', 0, 'latin1');
    file.writeUInt16LE(200, 2);  // bytes in the last page
    file.writeUInt16LE(1, 4);    // pages
    for (const [at, bytes] of patches) Buffer.from(bytes).copy(file, at);
    return file;
  };
  const word = (value) => [value & 0xFF, value >> 8];
  fs.writeFileSync(path.join(dos, 'UTIL', 'PKLITE.EXE'), exe([[137, [0xB4, 0x09, 0xBA, 0x32,
    0x01, 0xCD, 0x21, 0xCD, 0x20, 0x4E, 0x6F, 0x74, 0x20, 0x65, 0x6E]]]));  // PKLITE 1.12
  fs.writeFileSync(path.join(dos, 'UTIL', 'LZEXE.EXE'),
                   exe([[20, word(0x12)], [24, word(0x1C)]]));  // LZEXE 0.90
  fs.writeFileSync(path.join(dos, 'UTIL', 'WWPACK.EXE'), exe([[16, [0x50, 0x01, 0x00, 0x00, 0x01,
    0x00, 0x00, 0x00, 0x1C]], [28, Array.from(Buffer.from('WWP'))], [32, [0x12]]]));
  // A file larger than the page reads whole, so that the page reads it, and the image that
  // holds it, in slices.
  fs.writeFileSync(path.join(tree, 'BIG.BIN'), Buffer.alloc(12 << 20, 0x5A));
  const some = ['arj_dos.arj', 'lha_lh5_level1.lzh', 'zip_deflate.zip', 'stored.arc',
                'UTIL/PKLITE.EXE'];
  const tools = [
    ['zip', 'zip', () => Run(dos, 'zip', '-q', '-X', path.join(tree, 'SET.ZIP'), ...some)],
    ['tar', 'tar', () => Run(dos, 'tar', '-cf', path.join(tree, 'set.tar'), ...some)],
    ['7z', 'p7zip-full', () => Run(dos, '7z', 'a', '-bd', '-y', path.join(tree, 'set.7z'), ...some)],
    ['gcab', 'gcab', () => Run(dos, 'gcab', '-c', path.join(tree, 'SET.CAB'), ...some)],
    ['gzip', 'gzip', () => fs.writeFileSync(path.join(tree, 'ARJ_DOS.ARJ.gz'),
      require('zlib').gzipSync(fs.readFileSync(path.join(dos, 'arj_dos.arj'))))],
    // The compressors that libarchive takes from libraries of their own in the wasm build.
    ['zstd', 'zstd', () => Run(dos, 'zstd', '-q', '-o', path.join(tree, 'ARJ_DOS.ARJ.zst'),
                               'arj_dos.arj')],
    ['lz4', 'lz4', () => Run(dos, 'lz4', '-q', 'zip_deflate.zip', path.join(tree, 'ZIP.ZIP.lz4'))],
  ];
  for (const [tool, pkg, make] of tools) {
    if (Has(tool)) make(); else notes.push(`no ${tool} (Debian package ${pkg}): no such container`);
  }
  // Member names as stored bytes: one in Latin-1 (no UTF-8), one in UTF-8.
  const names = path.join(root, 'names');
  fs.mkdirSync(names);
  const latin1 = Buffer.from('e4726765722e747874', 'hex');  // "ärger.txt" in Latin-1
  fs.writeFileSync(Buffer.concat([Buffer.from(names + '/'), latin1]), 'Latin-1');
  fs.writeFileSync(path.join(names, 'grüße.txt'), 'UTF-8');
  if (Has('zip')) {
    childProcess.execFileSync('sh', ['-c', 'zip -q -X "$0" ./*', path.join(tree, 'NAMES.ZIP')],
                              { cwd: names });
  }
  if (Has('tar')) {
    childProcess.execFileSync('sh', ['-c', 'tar -cf "$0" ./*', path.join(tree, 'names.tar')],
                              { cwd: names });
  }
  // A ZIP inside the ZIP inside the image: members two levels down.
  if (Has('zip')) Run(tree, 'zip', '-q', '-X', path.join(dos, 'UTIL', 'NESTED.ZIP'), 'SET.ZIP');
  let iso = null;
  if (Has('genisoimage')) {
    iso = path.join(root, 'disc.iso');
    // Without the bzip2 bomb, whose expansion to the limit takes seconds (the folder has it).
    Run(root, 'genisoimage', '-quiet', '-J', '-R', '-m', 'BOMB.BIN.bz2', '-o', iso, tree);
  } else {
    notes.push('no genisoimage (Debian package genisoimage): no disc image');
  }
  return { root, tree, iso, notes };
}

// Every regular file below `dir`, as paths relative to `base`, in zarf-scan's walk order.
function Walk(dir, base) {
  const out = [];
  const names = fs.readdirSync(dir).sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
  for (const name of names) {
    const full = path.join(dir, name);
    if (fs.statSync(full).isDirectory()) out.push(...Walk(full, base));
    else out.push(path.relative(base, full));
  }
  return out;
}

// zarf-scan's lines for the one file `name` (relative to `cwd`) and its members, without line
// ends and without the CSV header.
function NativeLines(scan, cwd, name, args) {
  const result = childProcess.spawnSync(scan, [...args, '--', name],
    { cwd, maxBuffer: 1 << 30, encoding: 'utf8' });
  if (result.status !== 0 && result.status !== 1) {
    throw new Error(`zarf-scan ended with ${result.status}: ${result.stderr}`);
  }
  const csv = args.includes('csv');
  const lines = result.stdout.split(csv ? '\r\n' : '\n');
  lines.pop();  // after the last line end
  return csv ? lines.slice(1) : lines;
}

module.exports = { Has, MakeFixtures, NativeLines, SampleFolders, Walk };
