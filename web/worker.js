// The page's worker: runs ZARF's library (zarf.js, whose wasm make_page.py puts in ZARF_WASM)
// on the dropped files, read with FileReaderSync. Small files are read whole, many in one read;
// a large file is read in slices only where the library and the container walk ask. The page
// hands files over in parts: each part is answered by its rows, progress in bytes within a large
// file, and "batch" when it is done. Only the worker asks a File its size (in Chromium a look at
// the disk each).
/* global ZarfModule, ZARF_WASM, hashwasm */
'use strict';

const kWhole = 8 << 20;        // files up to this size are read whole
const kBatchBytes = 32 << 20;  // small files read together, in one read of a Blob of them
const kBatchFiles = 512;
const kSlice = 4 << 20;        // a large file is read in aligned slices of this size
const kCachedSlices = 8;
const kHashSlice = 16 << 20;   // the SHA-256 of a large file streams over slices of this size
const kPostEvery = 100;        // ms between messages with rows
const kProgressEvery = 200;    // ms between messages of progress within a large file

let zarf = null;
let hasher = null;
const reader = new FileReaderSync();
// Where a drop's time goes (ms): the browser's reads, the wasm's work, the hashing.
let timing = null;
// The large file under way: its place in the run, the furthest byte read or hashed, and when
// the page last heard of it.
const progress = { id: 0, index: -1, size: 0, within: 0, told: 0 };

function Reached(offset) {
  if (offset > progress.within) progress.within = offset;
  const now = performance.now();
  if (now - progress.told >= kProgressEvery) {
    postMessage({ type: 'progress', id: progress.id, index: progress.index,
                  bytes: progress.within, size: progress.size });
    progress.told = now;
  }
}

function Read(blob) {
  const start = performance.now();
  const bytes = new Uint8Array(reader.readAsArrayBuffer(blob));
  timing.read += performance.now() - start;
  return bytes;
}

// Calls `identify` and counts its time, less the reads it asked for, as the wasm's.
function Timed(identify) {
  const start = performance.now();
  const readBefore = timing.read;
  const lines = identify();
  timing.wasm += performance.now() - start - (timing.read - readBefore);
  return lines;
}

function Base64Bytes(text) {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

// A large file as the binding's reader: slices of kSlice, the last few kept, copied into the
// wasm heap where the library asks.
class SliceReader {
  constructor(file) {
    this.file = file;
    this.cache = new Map();  // slice index -> Uint8Array, in the order of use
  }
  slice(index) {
    let bytes = this.cache.get(index);
    if (bytes) {
      this.cache.delete(index);
    } else {
      const start = index * kSlice;
      bytes = Read(this.file.slice(start, start + kSlice));
      if (this.cache.size >= kCachedSlices) this.cache.delete(this.cache.keys().next().value);
    }
    this.cache.set(index, bytes);
    return bytes;
  }
  read(offset, count, address) {
    try {
      let done = 0;
      while (done < count && offset + done < this.file.size) {
        const at = offset + done;
        const bytes = this.slice(Math.floor(at / kSlice));
        const from = at % kSlice;
        const part = bytes.subarray(from, Math.min(bytes.length, from + count - done));
        if (part.length === 0) break;
        zarf.HEAPU8.set(part, address + done);
        done += part.length;
      }
      Reached(Math.min(offset + done, this.file.size));
      return done;
    } catch (e) {
      return -1;
    }
  }
}

// A file the browser could not read: the library sees its reads fail.
const kFailing = { read() { return -1; } };

function Hash(bytes) {
  const start = performance.now();
  hasher.init();
  hasher.update(bytes);
  const digest = hasher.digest('hex');
  timing.hash += performance.now() - start;
  return digest;
}

function HashFile(file) {
  hasher.init();
  for (let at = 0; at < file.size; at += kHashSlice) {
    const slice = Read(file.slice(at, at + kHashSlice));
    const start = performance.now();
    hasher.update(slice);
    timing.hash += performance.now() - start;
    Reached(Math.min(at + kHashSlice, file.size));
  }
  return hasher.digest('hex');
}

// A File's modification time in whole seconds since 1970, as a row carries it.
function Modified(file) {
  return Math.floor(file.lastModified / 1000);
}

// The rows of one file held in `bytes`.
function FromBytes(bytes, path, modified, inside) {
  const address = zarf._malloc(Math.max(bytes.length, 1));
  try {
    zarf.HEAPU8.set(bytes, address);
    return zarf.identifyBytes(address, bytes.length, path, modified, inside);
  } finally {
    zarf._free(address);
  }
}

function Classify(entry, bytes, options) {
  const item = { index: entry.index, size: entry.file.size, sha256: null, lines: null };
  if (bytes) {
    item.lines =
        Timed(() => FromBytes(bytes, entry.path, Modified(entry.file), options.inside));
    if (options.sha256) item.sha256 = Hash(bytes);
    return item;
  }
  let source = new SliceReader(entry.file);
  try {
    if (options.sha256) item.sha256 = HashFile(entry.file);
  } catch (e) {
    source = kFailing;
  }
  item.lines = Timed(() => zarf.identifyReader(source, entry.file.size, entry.path,
                                                Modified(entry.file), options.inside));
  return item;
}

// Reads the small files of `group` in one read; null when that read fails (then each file is
// read alone).
function ReadTogether(group) {
  try {
    return Read(new Blob(group.map((e) => e.file)));
  } catch (e) {
    return null;
  }
}

function ReadAlone(file) {
  try {
    return Read(file);
  } catch (e) {
    return null;
  }
}

function Scan(job) {
  const { entries, options } = job;
  if (job.first) timing = { read: 0, wasm: 0, hash: 0, worker: performance.now() };
  let pending = [];
  let last = performance.now();
  const post = (force) => {
    const now = performance.now();
    if (pending.length && (force || now - last >= kPostEvery)) {
      postMessage({ type: 'rows', id: job.id, items: pending });
      pending = [];
      last = now;
    }
  };
  let i = 0;
  while (i < entries.length) {
    if (entries[i].file.size > kWhole) {
      // The page hears of a large file at its first read, then every kProgressEvery.
      Object.assign(progress, { id: job.id, index: entries[i].index, size: entries[i].file.size,
                                within: 0, told: -Infinity });
      pending.push(Classify(entries[i], null, options));
      ++i;
    } else {
      const group = [];
      let bytes = 0;
      while (i < entries.length && entries[i].file.size <= kWhole && group.length < kBatchFiles &&
             (group.length === 0 || bytes + entries[i].file.size <= kBatchBytes)) {
        bytes += entries[i].file.size;
        group.push(entries[i++]);
      }
      const all = ReadTogether(group);
      let at = 0;
      for (const entry of group) {
        // A file gone since it was chosen has the size 0 and adds nothing to the read together:
        // a file of no bytes is read alone, which fails for it.
        const own = all && entry.file.size > 0 ? all.subarray(at, at + entry.file.size)
                                               : ReadAlone(entry.file);
        at += entry.file.size;
        pending.push(own ? Classify(entry, own, options)
                         : { index: entry.index, size: entry.file.size, sha256: null,
                             lines: zarf.identifyReader(kFailing, entry.file.size, entry.path,
                                                        Modified(entry.file), options.inside) });
      }
    }
    post(false);
  }
  post(true);
  postMessage({ type: 'batch', id: job.id });
  if (job.last) {
    timing.worker = performance.now() - timing.worker;
    postMessage({ type: 'done', id: job.id, timing });
  }
}

onmessage = (event) => {
  try {
    Scan(event.data);
  } catch (e) {
    postMessage({ type: 'error', id: event.data.id, message: String(e && e.stack || e) });
  }
};

Promise.all([ZarfModule({ wasmBinary: Base64Bytes(ZARF_WASM) }), hashwasm.createSHA256()])
  .then(([module, sha256]) => {
    zarf = module;
    hasher = sha256;
    postMessage({ type: 'ready', version: zarf.version(), csvHeader: zarf.csvHeader(),
                  types: zarf.types() });
  }, (e) => postMessage({ type: 'error', message: String(e && e.stack || e) }));
