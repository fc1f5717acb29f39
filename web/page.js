// The page's script: takes files and folders (buttons, drag and drop), hands them to the worker in
// parts, shows the rows it sends back (the lines zarf-scan writes) as they come, in a tree to
// filter, sort and export, with a summary and each row's details. For tests and scripts:
// document.body.dataset.state is "ready" once loaded, "working" during a run and "done" when a
// drop is classified; window.zarfRows then holds zarf-scan's JSON Lines rows (English).
'use strict';

const kPostFiles = 50;     // files handed to the worker in one message (a File costs the
                           // page up to a millisecond to hand over)
const kInFlight = 4;       // messages of files the worker holds at once
const kRenderRows = 300;   // rows put in the table at first, and more on each "show more"
const kRedrawEvery = 250;  // ms between redraws of the table and the progress during a run
const kPronom = 'https://www.nationalarchives.gov.uk/PRONOM/';

const Plural = (locale, n, one, many) => `${n.toLocaleString(locale)} ${n === 1 ? one : many}`;

const kTexts = {
  en: {
    title: 'ZARF: which archiver made it',
    privacy: 'Your files stay on this computer: they are read and classified in this browser, ' +
      'nothing is uploaded. Once loaded, the page works offline.',
    language: 'Language', choose: 'Files to classify',
    dropHint: 'Drop files, folders or disc images here, or choose them:',
    filesLabel: 'Choose files', folderLabel: 'Choose a folder', sample: 'Try a sample',
    inside: 'Look inside containers (ZIP, ISO, tar, 7z, LHA, CAB, ...)',
    sha256: 'SHA-256 of each file', results: 'Results', progress: 'Progress', filter: 'Filter',
    cancel: 'Cancel', clear: 'Clear',
    exportCsv: 'Export as CSV', exportJsonl: 'Export as JSON Lines',
    caption: 'One row per file and per member of a container',
    introHeading: 'What ZARF tells',
    intro: 'ZARF names which of 48 archive types a file is (ZIP, ARJ, LHA, RAR, ARC, ZOO and ' +
      'many more from the DOS years), which program unpacks it, whether it is a DOS program ' +
      'with an archive inside, and which packer squeezed a DOS program. Inside ZIP, ISO, tar, ' +
      '7z, LHA or CAB files it names every member too.',
    typesSummary: 'The 48 types', summary: 'Summary', byType: 'By type',
    byPuid: 'By PRONOM identifier', reportHeading: 'The report (German, as zarf writes it)',
    close: 'Close',
    files: (n) => Plural('en', n, 'file', 'files'), rows: (n) => Plural('en', n, 'row', 'rows'),
    loading: 'Loading ...', ready: 'Ready.',
    waiting: (n) => `${kTexts.en.files(n)} chosen: they are classified once the page is ready.`,
    noFolder: 'This browser does not list a folder dropped on a page opened as a file: ' +
      'choose it with the folder button, or open the page from a web server.',
    failed: (why) => `The page could not start: ${why}`,
    started: (n) => `Classifying ${kTexts.en.files(n)} ...`,
    again: (n) => `The settings changed: classifying ${kTexts.en.files(n)} again ...`,
    replaced: (n) => `The earlier run was cancelled; classifying ${kTexts.en.files(n)} ...`,
    working: (done, all) => `${done.toLocaleString('en')} of ${kTexts.en.files(all)}`,
    within: (path, bytes, size) => `; ${path}: ${Bytes(bytes)} of ${Bytes(size)}`,
    finished: (files, rows, ms) =>
      `${kTexts.en.files(files)}, ${kTexts.en.rows(rows)}, in ${(ms / 1000).toFixed(2)} s.`,
    cancelled: (done, all) =>
      `Cancelled after ${done.toLocaleString('en')} of ${kTexts.en.files(all)}.`,
    cleared: 'Cleared.',
    chosen: (n) => `${kTexts.en.files(n)} chosen`,
    shown: (shown, all) => shown === all ? kTexts.en.rows(all) :
      `${shown.toLocaleString('en')} of ${kTexts.en.rows(all)} shown`,
    rendered: (n) => ` (the first ${n.toLocaleString('en')} in the table)`,
    more: (n) => `Show ${n.toLocaleString('en')} more rows`,
    counts: (rows, known, unknown, failed) => `${kTexts.en.rows(rows)}: ` +
      `${known.toLocaleString('en')} of a known type, ${unknown.toLocaleString('en')} unknown, ` +
      `${failed.toLocaleString('en')} not read or not decoded.`,
    noType: '(no type: not read)',
    filterType: (type, n) => `${type}: ${kTexts.en.rows(n)}; show only these`,
    typeFiltered: (type) => `Only ${type}: show all types`,
    pronomLink: (puid) => `${puid}: PRONOM's record`,
    columns: { path: 'Path', type: 'Type', errorlevel: 'Code', unpacker: 'Unpacker',
      exe: 'EXE', packer: 'Packer', error: 'Error', puid: 'PUID', mime: 'MIME', size: 'Size',
      sha256: 'SHA-256' },
    sortBy: (column) => `Sort by ${column}`,
    collapse: (path) => `Hide the members of ${path}`,
    expand: (path) => `Show the members of ${path}`,
    detailsOf: (path) => `Details of ${path}`,
    fields: { basis: 'Basis', offset: 'Offset', id: 'Identifier', puid: 'PUID', mime: 'MIME',
      warning: 'Warning', modified: 'Modified', packer: 'Packer findings', meaning: 'Code',
      container: 'In container', error: 'Error' },
    unknown: 'no archive type found (unknown)', notFound: 'the file was not found',
    meaning: (type) => `${type.name}, unpacked with ${type.unpackerEn}` +
      (type.extensions.length ? `; usual extensions ${type.extensions.join(', ')}` : ''),
    yes: 'yes', no: 'no',
  },
  de: {
    title: 'ZARF: welcher Packer es war',
    privacy: 'Ihre Dateien bleiben auf diesem Rechner: Sie werden in diesem Browser gelesen und ' +
      'bestimmt, nichts wird hochgeladen. Einmal geladen, arbeitet die Seite auch offline.',
    language: 'Sprache', choose: 'Dateien bestimmen',
    dropHint: 'Dateien, Ordner oder Abbilder hierher ziehen oder auswählen:',
    filesLabel: 'Dateien wählen', folderLabel: 'Einen Ordner wählen', sample: 'Ein Beispiel',
    inside: 'In Container hineinsehen (ZIP, ISO, tar, 7z, LHA, CAB, ...)',
    sha256: 'SHA-256 jeder Datei', results: 'Ergebnisse', progress: 'Fortschritt',
    filter: 'Filter', cancel: 'Abbrechen', clear: 'Leeren',
    exportCsv: 'Als CSV exportieren', exportJsonl: 'Als JSON Lines exportieren',
    caption: 'Eine Zeile je Datei und je Mitglied eines Containers',
    introHeading: 'Was ZARF sagt',
    intro: 'ZARF nennt, welcher von 48 Archivtypen eine Datei ist (ZIP, ARJ, LHA, RAR, ARC, ' +
      'ZOO und viele mehr aus den DOS-Jahren), welches Programm sie entpackt, ob sie ein ' +
      'DOS-Programm mit einem Archiv darin ist und welcher Packer ein DOS-Programm gepackt hat. ' +
      'In ZIP-, ISO-, tar-, 7z-, LHA- und CAB-Dateien nennt es auch jedes Mitglied.',
    typesSummary: 'Die 48 Typen', summary: 'Übersicht', byType: 'Nach Typ',
    byPuid: 'Nach PRONOM-Kennung', reportHeading: 'Der Bericht (wie zarf ihn schreibt)',
    close: 'Schließen',
    files: (n) => Plural('de', n, 'Datei', 'Dateien'),
    rows: (n) => Plural('de', n, 'Zeile', 'Zeilen'),
    loading: 'Wird geladen ...', ready: 'Bereit.',
    waiting: (n) =>
      `${kTexts.de.files(n)} gewählt: sie werden bestimmt, sobald die Seite bereit ist.`,
    noFolder: 'Dieser Browser liest keinen Ordner, der auf eine als Datei geöffnete Seite ' +
      'gezogen wird: bitte mit der Ordner-Auswahl wählen oder die Seite von einem Webserver ' +
      'öffnen.',
    failed: (why) => `Die Seite konnte nicht starten: ${why}`,
    started: (n) => `${kTexts.de.files(n)} werden bestimmt ...`,
    again: (n) => `Die Einstellungen sind geändert: ${kTexts.de.files(n)} werden neu bestimmt ...`,
    replaced: (n) => `Der vorige Lauf ist abgebrochen; ${kTexts.de.files(n)} werden bestimmt ...`,
    working: (done, all) => `${done.toLocaleString('de')} von ${kTexts.de.files(all)}`,
    within: (path, bytes, size) => `; ${path}: ${Bytes(bytes)} von ${Bytes(size)}`,
    finished: (files, rows, ms) => `${kTexts.de.files(files)}, ${kTexts.de.rows(rows)}, in ` +
      `${(ms / 1000).toFixed(2).replace('.', ',')} s.`,
    cancelled: (done, all) =>
      `Abgebrochen nach ${done.toLocaleString('de')} von ${kTexts.de.files(all)}.`,
    cleared: 'Geleert.',
    chosen: (n) => `${kTexts.de.files(n)} gewählt`,
    shown: (shown, all) => shown === all ? kTexts.de.rows(all) :
      `${shown.toLocaleString('de')} von ${kTexts.de.rows(all)} gezeigt`,
    rendered: (n) => ` (die ersten ${n.toLocaleString('de')} in der Tabelle)`,
    more: (n) => `${n.toLocaleString('de')} weitere Zeilen zeigen`,
    counts: (rows, known, unknown, failed) => `${kTexts.de.rows(rows)}: ` +
      `${known.toLocaleString('de')} von bekanntem Typ, ${unknown.toLocaleString('de')} ` +
      `unbekannt, ${failed.toLocaleString('de')} nicht gelesen oder nicht entpackt.`,
    noType: '(kein Typ: nicht gelesen)',
    filterType: (type, n) => `${type}: ${kTexts.de.rows(n)}; nur diese zeigen`,
    typeFiltered: (type) => `Nur ${type}: alle Typen zeigen`,
    pronomLink: (puid) => `${puid}: Eintrag bei PRONOM`,
    columns: { path: 'Pfad', type: 'Typ', errorlevel: 'Code', unpacker: 'Entpacker',
      exe: 'EXE', packer: 'Packer', error: 'Fehler', puid: 'PUID', mime: 'MIME', size: 'Größe',
      sha256: 'SHA-256' },
    sortBy: (column) => `Nach ${column} sortieren`,
    collapse: (path) => `Die Mitglieder von ${path} verbergen`,
    expand: (path) => `Die Mitglieder von ${path} zeigen`,
    detailsOf: (path) => `Einzelheiten zu ${path}`,
    fields: { basis: 'Grundlage', offset: 'Versatz', id: 'Kennung', puid: 'PUID', mime: 'MIME',
      warning: 'Warnung', modified: 'Geändert', packer: 'Packer-Befunde', meaning: 'Code',
      container: 'Im Container', error: 'Fehler' },
    unknown: 'kein Archivtyp gefunden (unbekannt)', notFound: 'die Datei wurde nicht gefunden',
    meaning: (type) => `${type.name}, entpackt mit ${type.unpackerDe}` +
      (type.extensions.length ? `; übliche Endungen ${type.extensions.join(', ')}` : ''),
    yes: 'ja', no: 'nein',
  },
};

const kSettings = 'zarf-settings';  // localStorage: language, inside, sha256

function LoadSettings() {
  try {
    return JSON.parse(localStorage.getItem(kSettings)) || {};
  } catch (e) {
    return {};  // storage refused (a private window) or unreadable
  }
}
const saved = LoadSettings();

const state = {
  language: saved.language ||
    ((navigator.language || '').toLowerCase().startsWith('de') ? 'de' : 'en'),
  ready: false,
  types: [],        // the types 1 to 48 from the worker
  rows: [],         // see Take
  roots: [],        // the files' own rows, in order
  run: null,        // the run under way or last run: see Start
  pending: null,    // { entries, why } chosen before the worker is ready
  entries: null,    // the last run's entries, for a run again with other settings
  status: null,     // [key, ...arguments] of the status line, rendered in the page's language
  sort: null,       // { key, descending }
  typeFilter: null, // a row's English type text
  collapsed: new Set(),  // rows whose members are hidden
  limit: kRenderRows,
  csvHeader: '',
  redraw: 0,        // the timer of a redraw to come
};

const $ = (id) => document.getElementById(id);
const Texts = () => kTexts[state.language];

function Bytes(n) {
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let unit = 0;
  while (n >= 1000 && unit < units.length - 1) { n /= 1000; ++unit; }
  const digits = unit === 0 || n >= 100 ? 0 : 1;
  return `${n.toLocaleString(state.language, { maximumFractionDigits: digits })} ${units[unit]}`;
}

function SaveSettings() {
  try {
    localStorage.setItem(kSettings, JSON.stringify({
      language: state.language, inside: $('inside').checked, sha256: $('sha256').checked }));
  } catch (e) {
    // not kept: the page works as before
  }
}

function SetState(value) { document.body.dataset.state = value; }

// The status line is a polite live region: it changes when a run starts, ends or fails, never
// with the progress (which has its own line, not announced).
function Status(key, ...args) {
  state.status = [key, ...args];
  const text = Texts()[key];
  $('status').textContent = typeof text === 'function' ? text(...args) : text;
}

// The worker from the page itself (a Blob URL), so that the page runs from file:// too; a new
// one after a cancel, since a worker in a long read hears no message.
const workerUrl = URL.createObjectURL(
  new Blob([$('zarf-worker').textContent], { type: 'text/javascript' }));
let worker = null;

function StartWorker() {
  state.ready = false;
  worker = new Worker(workerUrl);
  worker.onmessage = OnMessage;
  worker.onerror = (event) => {
    Status('failed', event.message);
    SetState('error');
  };
}

function OnMessage(event) {
  const message = event.data;
  const run = state.run;
  if (message.type === 'ready') {
    state.csvHeader = message.csvHeader;
    state.types = message.types;
    state.ready = true;
    ShowTypes();
    SetState('ready');
    if (state.pending) {
      const { entries, why } = state.pending;
      state.pending = null;
      Start(entries, why);
    } else if (!run) {
      Status('ready');
    }
  } else if (message.type === 'error' && message.id === undefined) {
    Status('failed', message.message);
    SetState('error');
  } else if (!run || message.id !== run.id || !run.active) {
    // an earlier run's
  } else if (message.type === 'rows') {
    Take(message.items);
  } else if (message.type === 'progress') {
    run.current = message;
    ScheduleRedraw();
  } else if (message.type === 'batch') {
    run.inFlight -= 1;
    PostMore();
  } else if (message.type === 'done') {
    Finish(message.timing);
  } else if (message.type === 'error') {
    Status('failed', message.message);
    run.active = false;
    SetState('error');
  }
}

// Paths in the order zarf-scan walks a folder: name by name, by their code points (the order
// of their UTF-8 bytes). UTF-16 units compare so except a surrogate against U+E000 and up.
function ComparePaths(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) {
    let x = a.charCodeAt(i);
    let y = b.charCodeAt(i);
    if (x === y) continue;
    if (x === 0x2F) return -1;  // a name ends before the other
    if (y === 0x2F) return 1;
    if (x >= 0xD800 && x <= 0xDFFF) x += 0x2000; else if (x >= 0xE000) x -= 0x800;
    if (y >= 0xD800 && y <= 0xDFFF) y += 0x2000; else if (y >= 0xE000) y -= 0x800;
    return x - y;
  }
  if (a.length === b.length) return 0;
  // One is the other's start: the shorter name first, and a folder's files after its own name.
  return a.length - b.length;
}

// A run: the entries go to the worker kPostFiles at a time, at most kInFlight messages ahead
// of it, so that no task of the page hands over thousands of files at once.
function Start(entries, why = 'started') {
  if (entries.length === 0) return;
  if (state.run && state.run.active) {
    Cancel();  // a second choice replaces the run under way
    why = 'replaced';
  }
  if (!state.ready) {
    state.pending = { entries, why };
    Status('waiting', entries.length);
    return;
  }
  entries.sort((a, b) => ComparePaths(a.path, b.path));
  entries.forEach((entry, index) => { entry.index = index; });
  state.entries = entries;
  state.rows = [];
  state.roots = [];
  state.collapsed = new Set();
  state.limit = kRenderRows;
  state.run = {
    id: (state.run ? state.run.id : 0) + 1, entries, posted: 0, inFlight: 0, active: true,
    filesDone: 0, current: null, started: performance.now(),
    options: { inside: $('inside').checked, sha256: $('sha256').checked },
  };
  window.zarfRows = [];
  $('progress').max = entries.length;
  $('progress').value = 0;
  $('export-csv').disabled = $('export-jsonl').disabled = true;
  $('cancel').disabled = false;
  $('clear').disabled = false;
  $('chosen').textContent = Texts().chosen(entries.length);
  SetState('working');
  Status(why, entries.length);
  Redraw();
  PostMore();
}

function PostMore() {
  const run = state.run;
  while (run.active && run.inFlight < kInFlight && run.posted < run.entries.length) {
    const at = run.posted;
    run.posted = Math.min(at + kPostFiles, run.entries.length);
    run.inFlight += 1;
    worker.postMessage({
      type: 'scan', id: run.id, entries: run.entries.slice(at, run.posted),
      options: run.options, first: at === 0, last: run.posted === run.entries.length,
    });
  }
}

function Cancel() {
  const run = state.run;
  if (!run || !run.active) return;
  run.active = false;
  worker.terminate();
  StartWorker();
  SetState('loading');
  $('cancel').disabled = true;
  window.zarfRows = state.rows.map((row) => row.en);
  Status('cancelled', run.filesDone, run.entries.length);
  Redraw();
}

// A row's key in its file's tree: its path, or the chain of containers and its member path.
const TreeKey = (en) => en.container ? [...en.container, en.member].join('\0') : en.path;

// Rows of one file come in its order: the file's own row, then its members', each after its
// container's.
function Take(items) {
  const run = state.run;
  for (const item of items) {
    const byKey = new Map();
    item.lines.forEach((lines, i) => {
      const en = JSON.parse(lines.jsonEn);
      const row = {
        en, jsonEn: lines.jsonEn, jsonDe: lines.jsonDe, csvEn: lines.csvEn,
        csvDe: lines.csvDe, report: lines.report, order: state.rows.length,
        size: 'size' in en ? en.size : i === 0 ? item.size : null,
        sha256: 'sha256' in en ? en.sha256 : i === 0 ? item.sha256 : null,
        depth: en.container ? en.container.length : 0, children: [], parent: null,
        search: {},  // per language, made by the first filter that looks
        // The German row is parsed when first shown.
        get de() {
          Object.defineProperty(this, 'de', { value: JSON.parse(this.jsonDe) });
          return this.de;
        },
      };
      if (i === 0) {
        state.roots.push(row);
      } else {
        row.parent = byKey.get(en.container.join('\0')) || state.rows[state.rows.length - i];
        row.parent.children.push(row);
      }
      byKey.set(TreeKey(en), row);
      state.rows.push(row);
    });
  }
  run.filesDone += items.length;
  if (run.current && run.current.index <= items[items.length - 1].index) run.current = null;
  ScheduleRedraw();
}

// `timing`: the worker's milliseconds in reads, in the wasm and in hashing, which the page keeps
// with the whole drop's in window.zarfTiming for benchmarks.
function Finish(timing) {
  const run = state.run;
  run.active = false;
  run.current = null;
  window.zarfRows = state.rows.map((row) => row.en);
  const total = performance.now() - run.started;
  window.zarfTiming = { ...timing, total, files: run.entries.length, rows: state.rows.length };
  Status('finished', run.entries.length, state.rows.length, total);
  $('export-csv').disabled = $('export-jsonl').disabled = false;
  $('cancel').disabled = true;
  Redraw();
  SetState('done');
}

function Clear() {
  Cancel();
  state.rows = [];
  state.roots = [];
  state.entries = null;
  state.run = null;
  state.typeFilter = null;
  $('filter').value = '';
  $('chosen').textContent = '';
  $('progress').value = 0;
  $('clear').disabled = $('cancel').disabled = true;
  $('export-csv').disabled = $('export-jsonl').disabled = true;
  window.zarfRows = [];
  Status('cleared');
  Redraw();
}

$('cancel').addEventListener('click', Cancel);
$('clear').addEventListener('click', Clear);

function FromInput(input) {
  Start(Array.from(input.files, (file) => ({ file, path: file.webkitRelativePath || file.name })));
  input.value = '';
}

$('files').addEventListener('change', () => FromInput($('files')));
$('folder').addEventListener('change', () => FromInput($('folder')));
$('choose-files').addEventListener('click', () => $('files').click());
$('choose-folder').addEventListener('click', () => $('folder').click());
$('sample').addEventListener('click', () => {
  const sample = $('zarf-sample');
  const raw = atob(sample.textContent.trim());
  const bytes = Uint8Array.from(raw, (c) => c.charCodeAt(0));
  const file = new File([bytes], sample.dataset.name, { lastModified: Date.now() });
  Start([{ file, path: file.name }]);
});

// A changed setting applies to the files shown: they are classified again.
for (const id of ['inside', 'sha256']) {
  $(id).addEventListener('change', () => {
    SaveSettings();
    if (state.entries) Start(state.entries.map(({ file, path }) => ({ file, path })), 'again');
  });
}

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

// The highlight stays while the drag is over the page or any element in it: enter and leave
// come for every child, so they are counted.
let dragDepth = 0;
document.addEventListener('dragenter', (event) => {
  event.preventDefault();
  dragDepth += 1;
  document.body.classList.add('dragging');
});
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('dragleave', () => {
  dragDepth = Math.max(dragDepth - 1, 0);
  if (dragDepth === 0) document.body.classList.remove('dragging');
});
// Files dropped are taken at once, as the drop gives them; folders are walked after.
document.addEventListener('drop', async (event) => {
  event.preventDefault();
  dragDepth = 0;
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
    Status('noFolder');
    return;
  }
  Start(out);
});

// The table's columns; PUID and MIME only when a row has one, SHA-256 when asked for.
function Columns() {
  const has = (key) => state.rows.some((row) => row.en[key]);
  const columns = ['path', 'type', 'errorlevel', 'unpacker', 'exe', 'packer', 'error'];
  if (has('puid')) columns.push('puid');
  if (has('mime')) columns.push('mime');
  columns.push('size');
  if (state.rows.some((row) => row.sha256)) columns.push('sha256');
  return columns;
}

function Cell(row, key, language = state.language) {
  const texts = kTexts[language];
  const shown = row[language];
  switch (key) {
    case 'path': return row.depth === 0 ? shown.path : shown.member;
    case 'exe': return shown.exe ? texts.yes : texts.no;
    case 'packer': return shown.packer.join(' | ');
    case 'size': return row.size === null ? '' : row.size.toLocaleString(language);
    case 'sha256': return row.sha256 || '';
    default: return shown[key] === null || shown[key] === undefined ? '' : String(shown[key]);
  }
}

// What the filter looks through: every column but EXE, size and hash; a member by its full path.
function SearchText(row, language) {
  const keys = ['type', 'errorlevel', 'unpacker', 'packer', 'error', 'puid', 'mime'];
  const path = row.en.container ? [...row.en.container, row.en.member].join('/') : row.en.path;
  return [path, ...keys.map((key) => Cell(row, key, language))].join('\n').toLowerCase();
}

function Searched(row) {
  const language = state.language;
  if (!(language in row.search)) row.search[language] = SearchText(row, language);
  return row.search[language];
}

function SortValue(row, key) {
  if (key === 'errorlevel') return row.en.errorlevel;
  if (key === 'size') return row.size === null ? -1 : row.size;
  return Cell(row, key).toLowerCase();
}

function Sorted(rows) {
  if (!state.sort) return rows;
  const { key, descending } = state.sort;
  return rows.slice().sort((a, b) => {
    const x = SortValue(a, key);
    const y = SortValue(b, key);
    const d = x < y ? -1 : x > y ? 1 : 0;
    return (descending ? -d : d) || a.order - b.order;
  });
}

// The rows shown, in tree order: files sorted, each file's members under it, sorted among
// their siblings. Filtered rows keep that order; without a filter a collapsed row hides its
// members.
function Shown() {
  const needle = $('filter').value.trim().toLowerCase();
  const type = state.typeFilter;
  const filtering = Boolean(needle) || type !== null;
  const out = [];
  const visit = (rows) => {
    for (const row of Sorted(rows)) {
      const match = (!needle || Searched(row).includes(needle)) &&
        (type === null || row.en.type === type);
      if (match) out.push(row);
      if (row.children.length && (filtering || !state.collapsed.has(row))) visit(row.children);
    }
  };
  visit(state.roots);
  return out;
}

function ScheduleRedraw() {
  if (!state.redraw) state.redraw = setTimeout(Redraw, kRedrawEvery);
}

function Redraw() {
  clearTimeout(state.redraw);
  state.redraw = 0;
  Progress();
  Summary();
  Render();
  $('intro').hidden = state.rows.length > 0 || Boolean(state.run && state.run.active);
}

function Progress() {
  const run = state.run;
  if (!run) {
    $('progress-text').textContent = '';
    return;
  }
  // The bar counts files, and a large file under way by its part read.
  const current = run.current;
  const within = current ? current.bytes / Math.max(current.size, 1) : 0;
  $('progress').value = run.filesDone + within;
  $('progress-text').textContent = Texts().working(run.filesDone, run.entries.length) +
    (current ? Texts().within(run.entries[current.index].path, current.bytes, current.size) : '');
}

function Counted(rows, keyOf) {
  const counts = new Map();
  for (const row of rows) {
    const key = keyOf(row);
    if (key !== null) counts.set(key, (counts.get(key) || 0) + 1);
  }
  return Array.from(counts).sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1));
}

function Bar(list, label, count, max, make) {
  const li = document.createElement('li');
  const control = make();
  const name = document.createElement('span');
  name.className = 'bar-label';
  name.textContent = label;
  const bar = document.createElement('span');
  bar.className = 'bar';
  bar.style.width = `${Math.max(1, Math.round(100 * count / max))}%`;
  const number = document.createElement('span');
  number.className = 'bar-count';
  number.textContent = count.toLocaleString(state.language);
  control.append(name, bar, number);
  li.append(control);
  list.append(li);
}

// The summary: known, unknown and failed rows, and bars by type (a click filters the table to
// that type) and by PUID (each linked to PRONOM's record).
function Summary() {
  const texts = Texts();
  const rows = state.rows;
  $('summary').hidden = rows.length === 0;
  if (rows.length === 0) return;
  const failed = rows.filter((row) => row.en.error).length;
  const known = rows.filter((row) => !row.en.error && row.en.errorlevel <= 48).length;
  $('summary-counts').textContent = texts.counts(rows.length, known, rows.length - known - failed,
                                                 failed);
  const byType = Counted(rows, (row) => row.en.type);
  const typeList = document.createElement('ul');
  typeList.id = 'by-type';
  typeList.className = 'bars';
  for (const [type, count] of byType) {
    const label = type || texts.noType;
    Bar(typeList, label, count, byType[0][1], () => {
      const button = document.createElement('button');
      button.type = 'button';
      button.dataset.type = type;
      button.dataset.count = count;
      button.setAttribute('aria-label', texts.filterType(label, count));
      button.setAttribute('aria-pressed', String(state.typeFilter === type));
      button.addEventListener('click', () => {
        state.typeFilter = state.typeFilter === type ? null : type;
        state.limit = kRenderRows;
        Redraw();
        const again = $('by-type').querySelector(`button[data-type="${CSS.escape(type)}"]`);
        if (again) again.focus();
      });
      return button;
    });
  }
  $('by-type').replaceWith(typeList);
  const byPuid = Counted(rows, (row) => row.en.puid || null);
  const puidList = document.createElement('ul');
  puidList.id = 'by-puid';
  puidList.className = 'bars';
  for (const [puid, count] of byPuid) {
    Bar(puidList, puid, count, byPuid[0][1], () => {
      const link = document.createElement('a');
      link.href = kPronom + puid;
      link.target = '_blank';
      link.rel = 'noopener';
      link.dataset.puid = puid;
      link.setAttribute('aria-label', `${texts.pronomLink(puid)}: ${texts.rows(count)}`);
      return link;
    });
  }
  $('by-puid').replaceWith(puidList);
  const filter = $('type-filter');
  filter.hidden = state.typeFilter === null;
  if (state.typeFilter !== null) {
    filter.textContent = texts.typeFiltered(state.typeFilter || texts.noType);
  }
}

$('type-filter').addEventListener('click', () => {
  state.typeFilter = null;
  Redraw();
  $('filter').focus();
});

// The column headers are named by their column alone (a cell is announced under "Path", not
// under its sort); the sort is a button inside each with its own name.
function Head(columns) {
  const texts = Texts();
  const head = $('rows').tHead.rows[0];
  head.replaceChildren(...columns.map((key) => {
    const th = document.createElement('th');
    th.scope = 'col';
    th.dataset.key = key;
    const name = document.createElement('span');
    name.id = `column-${key}`;
    name.textContent = texts.columns[key];
    th.setAttribute('aria-labelledby', name.id);
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'sort';
    button.setAttribute('aria-label', texts.sortBy(texts.columns[key]));
    button.addEventListener('click', () => {
      const descending = Boolean(state.sort && state.sort.key === key && !state.sort.descending);
      state.sort = { key, descending };
      Render();
      $('rows').querySelector(`th[data-key="${key}"] button`).focus();
    });
    if (state.sort && state.sort.key === key) {
      th.setAttribute('aria-sort', state.sort.descending ? 'descending' : 'ascending');
      button.textContent = state.sort.descending ? '\u25BC' : '\u25B2';
    } else {
      button.textContent = '\u2195';
    }
    th.append(name, button);
    return th;
  }));
}

// A path that may break after each slash.
function PathCell(td, text) {
  const parts = text.split('/');
  parts.forEach((part, i) => {
    td.append(i < parts.length - 1 ? part + '/' : part);
    if (i < parts.length - 1) td.append(document.createElement('wbr'));
  });
}

// The table as drawn last: what its head shows, and its rows with whether each had members.
let drawn = { head: '', rows: [], open: [] };

function Render() {
  const texts = Texts();
  const columns = Columns();
  const head = JSON.stringify([state.language, columns, state.sort]);
  if (head !== drawn.head) Head(columns);
  const rows = Shown();
  const filtering = Boolean($('filter').value.trim()) || state.typeFilter !== null;
  const slice = rows.slice(0, state.limit);
  const same = head === drawn.head && slice.length === drawn.rows.length &&
    slice.every((row, i) => drawn.rows[i] === row && drawn.open[i] === Open(row, filtering));
  drawn = { head, rows: slice, open: slice.map((row) => Open(row, filtering)) };
  // During a run most rows come after those drawn: then only the counts change.
  if (!same) Body(slice, columns, filtering);
  const rendered = slice.length;
  $('shown').textContent = state.rows.length === 0 ? '' :
    texts.shown(rows.length, state.rows.length) +
    (rendered < rows.length ? texts.rendered(rendered) : '');
  const more = $('more');
  more.hidden = rendered >= rows.length;
  more.textContent = texts.more(Math.min(rows.length - rendered, kRenderRows));
}

// How a row's members show: none (0), shown (1), hidden (2).
function Open(row, filtering) {
  if (!row.children.length || filtering) return 0;
  return state.collapsed.has(row) ? 2 : 1;
}

function Body(slice, columns, filtering) {
  const texts = Texts();
  const body = document.createElement('tbody');
  for (const row of slice) {
    const tr = document.createElement('tr');
    tr.dataset.depth = row.depth;
    tr.dataset.order = row.order;  // the row's place in window.zarfRows
    for (const key of columns) {
      const td = document.createElement('td');
      if (key === 'path') {
        td.className = 'path';
        td.style.setProperty('--depth', row.depth);
        const shownPath = Cell(row, 'path');
        if (row.children.length && !filtering) {
          const open = !state.collapsed.has(row);
          const toggle = document.createElement('button');
          toggle.type = 'button';
          toggle.className = 'toggle';
          toggle.textContent = open ? '\u25BE' : '\u25B8';
          toggle.setAttribute('aria-expanded', String(open));
          toggle.setAttribute('aria-label', (open ? texts.collapse : texts.expand)(shownPath));
          toggle.addEventListener('click', () => {
            if (open) state.collapsed.add(row); else state.collapsed.delete(row);
            Render();
            const again = $('rows').tBodies[0].rows[Shown().indexOf(row)];
            if (again) again.querySelector('.toggle').focus();
          });
          td.append(toggle);
        }
        const details = document.createElement('button');
        details.type = 'button';
        details.className = 'details';
        details.setAttribute('aria-label', texts.detailsOf(shownPath));
        PathCell(details, shownPath);
        details.addEventListener('click', () => Details(row));
        td.append(details);
      } else {
        td.textContent = Cell(row, key);
        if (key === 'error' && row.en.error) td.className = 'error';
        if (key === 'sha256') td.className = 'hash';
      }
      tr.append(td);
    }
    body.append(tr);
  }
  $('rows').tBodies[0].replaceWith(body);
}

$('more').addEventListener('click', () => {
  state.limit += kRenderRows;
  Render();
});

$('filter').addEventListener('input', () => {
  state.limit = kRenderRows;
  Render();
});

// A row's details: what the row's fields say, the code's meaning and the German report.
function Details(row) {
  const texts = Texts();
  const shown = row[state.language];
  $('details-heading').textContent = Cell(row, 'path');
  const list = $('details-list');
  list.replaceChildren();
  const add = (label, value) => {
    if (value === null || value === undefined || value === '' ||
        (Array.isArray(value) && value.length === 0)) return;
    const dt = document.createElement('dt');
    dt.textContent = label;
    const dd = document.createElement('dd');
    if (value instanceof Node) dd.append(value); else dd.textContent = String(value);
    list.append(dt, dd);
  };
  // What the code means: the type's row of the table, or unknown, or not found.
  const code = shown.errorlevel;
  const type = state.types.find((t) => t.errorlevel === code);
  add(texts.fields.meaning, `${code}: ` + (type ? texts.meaning(type) :
    code === 210 ? texts.notFound : texts.unknown));
  add(texts.fields.container, shown.container ? shown.container.join(' \u203A ') : null);
  add(texts.fields.error, shown.error);
  add(texts.fields.id, shown.id);
  if (shown.puid) {
    const link = document.createElement('a');
    link.href = kPronom + shown.puid;
    link.target = '_blank';
    link.rel = 'noopener';
    link.textContent = shown.puid;
    link.setAttribute('aria-label', texts.pronomLink(shown.puid));
    add(texts.fields.puid, link);
  }
  add(texts.fields.mime, shown.mime);
  add(texts.fields.offset, shown.offset);
  add(texts.fields.basis, shown.basis);
  add(texts.fields.warning, shown.warning);
  add(texts.fields.modified, shown.modified);
  add(texts.fields.packer, shown.packer.join('\n'));
  $('details-report').textContent = row.report ?
    new TextDecoder('windows-1252').decode(row.report) : '';
  $('details').showModal();
}

// The types 1 to 48 of the first view.
function ShowTypes() {
  const list = $('type-list');
  list.replaceChildren(...state.types.map((type) => {
    const li = document.createElement('li');
    li.value = type.errorlevel;
    const unpacker = state.language === 'de' ? type.unpackerDe : type.unpackerEn;
    li.textContent = `${type.name} (${unpacker})`;
    return li;
  }));
}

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

// The exports take the rows the filter lets through, in the order of the run.
function Exported() {
  const shown = new Set(Shown());
  const filtering = Boolean($('filter').value.trim()) || state.typeFilter !== null;
  return filtering ? state.rows.filter((row) => shown.has(row)) : state.rows;
}

$('export-csv').addEventListener('click', () => {
  const de = state.language === 'de';
  const hash = HashShown();
  const lines = [state.csvHeader + (hash ? ',sha256' : '')];
  for (const row of Exported()) {
    lines.push((de ? row.csvDe : row.csvEn) + (hash ? ',' + (row.sha256 || '') : ''));
  }
  Download('zarf.csv', 'text/csv', lines.join('\r\n') + '\r\n');
});

$('export-jsonl').addEventListener('click', () => {
  const de = state.language === 'de';
  const hash = HashShown();
  const lines = Exported().map((row) => {
    const line = de ? row.jsonDe : row.jsonEn;
    return hash ? line.replace(/}$/, `,"sha256":${JSON.stringify(row.sha256)}}`) : line;
  });
  Download('zarf.jsonl', 'application/jsonl', lines.map((line) => line + '\n').join(''));
});

function ApplyLanguage() {
  const texts = Texts();
  document.documentElement.lang = state.language;
  document.title = texts.title;
  for (const node of document.querySelectorAll('[data-text]')) {
    node.textContent = texts[node.dataset.text];
  }
  for (const radio of document.querySelectorAll('input[name="language"]')) {
    radio.checked = radio.value === state.language;
  }
  if (state.status) {
    const [key, ...args] = state.status;
    Status(key, ...args);
  }
  if (state.run) $('chosen').textContent = texts.chosen(state.run.entries.length);
  ShowTypes();
  Redraw();
}

for (const radio of document.querySelectorAll('input[name="language"]')) {
  radio.addEventListener('change', () => {
    state.language = radio.value;
    SaveSettings();
    ApplyLanguage();
  });
}

if ('inside' in saved) $('inside').checked = Boolean(saved.inside);
if ('sha256' in saved) $('sha256').checked = Boolean(saved.sha256);
window.zarfRows = [];
Status('loading');
ApplyLanguage();
StartWorker();
