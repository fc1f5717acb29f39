// The page's script: takes files and folders (inputs, drag and drop), hands them to the worker,
// shows the rows it sends back (the lines zarf-scan writes) in a table to filter, sort and
// export. For tests and scripts: document.body.dataset.state is "ready" once loaded and "done"
// when a drop is classified; window.zarfRows then holds zarf-scan's JSON Lines rows (English).
'use strict';

const kShownRows = 5000;  // rows put in the table at most; the filter narrows the rest
const kPostFiles = 250;   // files handed to the worker in one message

const kTexts = {
  en: {
    privacy: 'Your files stay on this computer: they are read and classified in this browser, ' +
      'nothing is uploaded. Once loaded, the page works offline.',
    language: 'Language', choose: 'Files to classify',
    dropHint: 'Drop files, folders or disc images here, or choose them:',
    filesLabel: 'Files', folderLabel: 'A folder',
    inside: 'Look inside containers (ZIP, ISO, tar, 7z, LHA, CAB, ...)',
    sha256: 'SHA-256 of each file', results: 'Results', progress: 'Progress', filter: 'Filter',
    exportCsv: 'Export as CSV', exportJsonl: 'Export as JSON Lines',
    caption: 'One row per file and per member of a container',
    loading: 'Loading ...', ready: 'Ready.',
    noFolder: 'This browser does not list a folder dropped on a page opened as a file: ' +
      'choose it with the folder button, or open the page from a web server.', failed: 'The page could not start: ',
    working: (done, all) => `${done} of ${all} files classified ...`,
    finished: (files, rows, ms) => `${files} files, ${rows} rows, in ${(ms / 1000).toFixed(2)} s.`,
    shown: (shown, all) => shown === all ? `${all} rows` : `${shown} of ${all} rows shown`,
    capped: (n) => ` (the first ${n}; filter to see others)`,
    columns: { path: 'Path', type: 'Type', errorlevel: 'Code', unpacker: 'Unpacker',
      exe: 'EXE', packer: 'Packer', error: 'Error', puid: 'PUID', mime: 'MIME', size: 'Size',
      sha256: 'SHA-256' },
    yes: 'yes', no: 'no', sortBy: 'Sort by',
  },
  de: {
    privacy: 'Ihre Dateien bleiben auf diesem Rechner: Sie werden in diesem Browser gelesen und ' +
      'bestimmt, nichts wird hochgeladen. Einmal geladen, arbeitet die Seite auch offline.',
    language: 'Sprache', choose: 'Dateien bestimmen',
    dropHint: 'Dateien, Ordner oder Abbilder hierher ziehen oder auswählen:',
    filesLabel: 'Dateien', folderLabel: 'Ein Ordner',
    inside: 'In Container hineinsehen (ZIP, ISO, tar, 7z, LHA, CAB, ...)',
    sha256: 'SHA-256 jeder Datei', results: 'Ergebnisse', progress: 'Fortschritt',
    filter: 'Filter', exportCsv: 'Als CSV exportieren', exportJsonl: 'Als JSON Lines exportieren',
    caption: 'Eine Zeile je Datei und je Mitglied eines Containers',
    loading: 'Wird geladen ...', ready: 'Bereit.',
    noFolder: 'Dieser Browser liest keinen Ordner, der auf eine als Datei geöffnete Seite ' +
      'gezogen wird: bitte mit der Ordner-Auswahl wählen oder die Seite von einem Webserver öffnen.', failed: 'Die Seite konnte nicht starten: ',
    working: (done, all) => `${done} von ${all} Dateien bestimmt ...`,
    finished: (files, rows, ms) =>
      `${files} Dateien, ${rows} Zeilen, in ${(ms / 1000).toFixed(2).replace('.', ',')} s.`,
    shown: (shown, all) => shown === all ? `${all} Zeilen` : `${shown} von ${all} Zeilen gezeigt`,
    capped: (n) => ` (die ersten ${n}; der Filter zeigt andere)`,
    columns: { path: 'Pfad', type: 'Typ', errorlevel: 'Code', unpacker: 'Entpacker',
      exe: 'EXE', packer: 'Packer', error: 'Fehler', puid: 'PUID', mime: 'MIME', size: 'Größe',
      sha256: 'SHA-256' },
    yes: 'ja', no: 'nein', sortBy: 'Sortieren nach',
  },
};

const state = {
  language: (navigator.language || '').toLowerCase().startsWith('de') ? 'de' : 'en',
  rows: [],        // per row: en and de (parsed JSON), csvEn, csvDe, jsonEn, jsonDe, size, sha256
  files: 0,
  done: 0,
  job: 0,
  started: 0,
  sort: null,      // { key, descending }
  csvHeader: '',
};

const $ = (id) => document.getElementById(id);
const Texts = () => kTexts[state.language];

function SetState(value) { document.body.dataset.state = value; }

function Status(text) { $('status').textContent = text; }

// The worker from the page itself (a Blob URL), so that the page runs from file:// too.
const worker = new Worker(URL.createObjectURL(
  new Blob([$('zarf-worker').textContent], { type: 'text/javascript' })));

worker.onmessage = (event) => {
  const message = event.data;
  if (message.type === 'ready') {
    state.csvHeader = message.csvHeader;
    Status(Texts().ready);
    SetState('ready');
  } else if (message.id !== state.job) {
    // an earlier drop's rows
  } else if (message.type === 'rows') {
    Take(message.items);
  } else if (message.type === 'done') {
    Finish(message.timing);
  } else if (message.type === 'error') {
    Status(Texts().failed + message.message);
    SetState('error');
  }
};
worker.onerror = (event) => {
  Status(Texts().failed + event.message);
  SetState('error');
};

// Rows of one file come in its order: the file's own row, then its members'.
function Take(items) {
  for (const item of items) {
    item.lines.forEach((lines, i) => {
      const en = JSON.parse(lines.jsonEn);
      state.rows.push({
        en, de: JSON.parse(lines.jsonDe), jsonEn: lines.jsonEn, jsonDe: lines.jsonDe,
        csvEn: lines.csvEn, csvDe: lines.csvDe, order: state.rows.length,
        size: 'size' in en ? en.size : i === 0 ? item.size : null,
        sha256: 'sha256' in en ? en.sha256 : i === 0 ? item.sha256 : null,
      });
    });
  }
  state.done += items.length;
  $('progress').value = state.done;
  Status(Texts().working(state.done, state.files));
}

// `timing`: the worker's milliseconds in reads, in the wasm and in hashing, which the page keeps
// with the whole drop's in window.zarfTiming for benchmarks.
function Finish(timing) {
  window.zarfRows = state.rows.map((row) => row.en);
  const total = performance.now() - state.started;
  window.zarfTiming = { ...timing, total, files: state.files, rows: state.rows.length };
  Status(Texts().finished(state.files, state.rows.length, total));
  $('export-csv').disabled = $('export-jsonl').disabled = false;
  Render();
  SetState('done');
}

// Paths in the order zarf-scan walks a folder: name by name, by their code points (the order
// of their UTF-8 bytes).
function ComparePaths(a, b) {
  const x = a.split('/');
  const y = b.split('/');
  for (let i = 0; i < Math.min(x.length, y.length); ++i) {
    if (x[i] !== y[i]) return CompareCodePoints(x[i], y[i]);
  }
  return x.length - y.length;
}

function CompareCodePoints(a, b) {
  const x = Array.from(a);
  const y = Array.from(b);
  for (let i = 0; i < Math.min(x.length, y.length); ++i) {
    const d = x[i].codePointAt(0) - y[i].codePointAt(0);
    if (d) return d;
  }
  return x.length - y.length;
}

function Start(entries) {
  if (document.body.dataset.state === 'loading' || entries.length === 0) return;
  entries.sort((a, b) => ComparePaths(a.path, b.path));
  entries.forEach((entry, index) => { entry.index = index; });
  state.job += 1;
  state.rows = [];
  state.files = entries.length;
  state.done = 0;
  state.started = performance.now();
  window.zarfRows = [];
  $('progress').max = Math.max(entries.length, 1);
  $('progress').value = 0;
  $('export-csv').disabled = $('export-jsonl').disabled = true;
  Render();
  SetState('working');
  Status(Texts().working(0, entries.length));
  // In parts: handing a File over takes the page a fraction of a millisecond, and the worker
  // begins on the first part while the page hands over the rest.
  const options = { inside: $('inside').checked, sha256: $('sha256').checked };
  for (let at = 0; at < entries.length; at += kPostFiles) {
    worker.postMessage({
      id: state.job, entries: entries.slice(at, at + kPostFiles), options,
      first: at === 0, last: at + kPostFiles >= entries.length,
    });
  }
}

function FromInput(input) {
  Start(Array.from(input.files, (file) => ({ file, path: file.webkitRelativePath || file.name })));
  input.value = '';
}

$('files').addEventListener('change', () => FromInput($('files')));
$('folder').addEventListener('change', () => FromInput($('folder')));

// A dropped folder is walked through its entries; reading a directory gives its entries in
// parts until an empty one.
async function Collect(entry, out) {
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    out.push({ file, path: entry.fullPath.replace(/^\//, '') });
  } else if (entry.isDirectory) {
    const dir = entry.createReader();
    for (;;) {
      const part = await new Promise((resolve, reject) => dir.readEntries(resolve, reject));
      if (part.length === 0) break;
      for (const child of part) await Collect(child, out);
    }
  }
}

document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
// Files dropped are taken at once, as the drop gives them; folders are walked after.
document.addEventListener('drop', async (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  const out = [];
  const folders = [];
  for (const item of Array.from(event.dataTransfer.items || [])) {
    const entry = item.webkitGetAsEntry && item.webkitGetAsEntry();
    if (entry && entry.isDirectory) {
      folders.push(entry);
    } else if (item.kind === 'file') {
      const file = item.getAsFile();
      if (file) out.push({ file, path: file.name });
    }
  }
  try {
    for (const folder of folders) await Collect(folder, out);
  } catch (e) {
    // Chromium lists no dropped folder for a page opened from file://.
    Status(Texts().noFolder);
    return;
  }
  Start(out);
});

// The table's columns; PUID and MIME only when the rows have them.
function Columns() {
  const has = (key) => state.rows.some((row) => key in row.en);
  const columns = ['path', 'type', 'errorlevel', 'unpacker', 'exe', 'packer', 'error'];
  if (has('puid')) columns.push('puid');
  if (has('mime')) columns.push('mime');
  columns.push('size');
  if (state.rows.some((row) => row.sha256)) columns.push('sha256');
  return columns;
}

function Cell(row, key) {
  const texts = Texts();
  const shown = row[state.language];
  switch (key) {
    case 'exe': return shown.exe ? texts.yes : texts.no;
    case 'packer': return shown.packer.join(' | ');
    case 'size': return row.size === null ? '' : row.size.toLocaleString(state.language);
    case 'sha256': return row.sha256 || '';
    default: return shown[key] === null || shown[key] === undefined ? '' : String(shown[key]);
  }
}

function SortValue(row, key) {
  if (key === 'errorlevel') return row.en.errorlevel;
  if (key === 'size') return row.size === null ? -1 : row.size;
  return Cell(row, key).toLowerCase();
}

// The rows the filter lets through, in the chosen order.
function Shown() {
  const needle = $('filter').value.trim().toLowerCase();
  let rows = state.rows;
  if (needle) {
    rows = rows.filter((row) => ['path', 'type', 'unpacker', 'packer', 'error', 'puid', 'mime']
      .some((key) => Cell(row, key).toLowerCase().includes(needle)));
  }
  if (state.sort) {
    const { key, descending } = state.sort;
    rows = rows.slice().sort((a, b) => {
      const x = SortValue(a, key);
      const y = SortValue(b, key);
      const d = x < y ? -1 : x > y ? 1 : a.order - b.order;
      return descending ? -d : d;
    });
  }
  return rows;
}

function Render() {
  const texts = Texts();
  const columns = Columns();
  const head = $('rows').tHead.rows[0];
  head.replaceChildren(...columns.map((key) => {
    const th = document.createElement('th');
    th.scope = 'col';
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = texts.columns[key];
    button.setAttribute('aria-label', `${texts.sortBy} ${texts.columns[key]}`);
    button.addEventListener('click', () => {
      const descending = state.sort && state.sort.key === key && !state.sort.descending;
      state.sort = { key, descending };
      Render();
      $('rows').querySelector(`th[data-key="${key}"] button`).focus();
    });
    th.dataset.key = key;
    if (state.sort && state.sort.key === key) {
      th.setAttribute('aria-sort', state.sort.descending ? 'descending' : 'ascending');
    }
    th.append(button);
    return th;
  }));
  const rows = Shown();
  const body = document.createElement('tbody');
  for (const row of rows.slice(0, kShownRows)) {
    const tr = document.createElement('tr');
    for (const key of columns) {
      const td = document.createElement('td');
      td.textContent = Cell(row, key);
      if (key === 'path') td.className = row.en.member === undefined ? 'path' : 'path member';
      if (key === 'error' && row.en.error) td.className = 'error';
      if (key === 'sha256') td.className = 'hash';
      tr.append(td);
    }
    body.append(tr);
  }
  $('rows').tBodies[0].replaceWith(body);
  $('shown').textContent = state.rows.length === 0 ? '' :
    texts.shown(rows.length, state.rows.length) +
    (rows.length > kShownRows ? texts.capped(kShownRows) : '');
}

$('filter').addEventListener('input', Render);

// Export of the rows shown, in zarf-scan's columns and the page's language; with the SHA-256
// asked for, a last field "sha256".
function Download(name, type, text) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], { type }));
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

function HashShown() { return state.rows.some((row) => row.sha256) && !state.rows[0].en.sha256; }

$('export-csv').addEventListener('click', () => {
  const de = state.language === 'de';
  const hash = HashShown();
  const lines = [state.csvHeader + (hash ? ',sha256' : '')];
  for (const row of Shown()) {
    lines.push((de ? row.csvDe : row.csvEn) + (hash ? ',' + (row.sha256 || '') : ''));
  }
  Download('zarf.csv', 'text/csv', lines.join('\r\n') + '\r\n');
});

$('export-jsonl').addEventListener('click', () => {
  const de = state.language === 'de';
  const hash = HashShown();
  const lines = Shown().map((row) => {
    const line = de ? row.jsonDe : row.jsonEn;
    return hash ? line.replace(/}$/, `,"sha256":${JSON.stringify(row.sha256)}}`) : line;
  });
  Download('zarf.jsonl', 'application/jsonl', lines.map((line) => line + '\n').join(''));
});

function ApplyLanguage() {
  const texts = Texts();
  document.documentElement.lang = state.language;
  for (const node of document.querySelectorAll('[data-text]')) {
    node.textContent = texts[node.dataset.text];
  }
  for (const radio of document.querySelectorAll('input[name="language"]')) {
    radio.checked = radio.value === state.language;
  }
  if (document.body.dataset.state === 'loading') Status(texts.loading);
  Render();
}

for (const radio of document.querySelectorAll('input[name="language"]')) {
  radio.addEventListener('change', () => {
    state.language = radio.value;
    ApplyLanguage();
  });
}

window.zarfRows = [];
ApplyLanguage();
