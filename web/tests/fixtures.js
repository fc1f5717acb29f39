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
  const some = ['arj_dos.arj', 'lha_lh5_level1.lzh', 'zip_deflate.zip', 'stored.arc'];
  const tools = [
    ['zip', 'zip', () => Run(dos, 'zip', '-q', '-X', path.join(tree, 'SET.ZIP'), ...some)],
    ['tar', 'tar', () => Run(dos, 'tar', '-cf', path.join(tree, 'set.tar'), ...some)],
    ['7z', 'p7zip-full', () => Run(dos, '7z', 'a', '-bd', '-y', path.join(tree, 'set.7z'), ...some)],
    ['gcab', 'gcab', () => Run(dos, 'gcab', '-c', path.join(tree, 'SET.CAB'), ...some)],
    ['gzip', 'gzip', () => fs.writeFileSync(path.join(tree, 'ARJ_DOS.ARJ.gz'),
      require('zlib').gzipSync(fs.readFileSync(path.join(dos, 'arj_dos.arj'))))],
  ];
  for (const [tool, pkg, make] of tools) {
    if (Has(tool)) make(); else notes.push(`no ${tool} (Debian package ${pkg}): no such container`);
  }
  // A ZIP inside the ZIP inside the image: members two levels down.
  if (Has('zip')) Run(tree, 'zip', '-q', '-X', path.join(dos, 'UTIL', 'NESTED.ZIP'), 'SET.ZIP');
  let iso = null;
  if (Has('genisoimage')) {
    iso = path.join(root, 'disc.iso');
    Run(root, 'genisoimage', '-quiet', '-J', '-R', '-o', iso, tree);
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
