// The scanner's one option set (see command.h): the table of options, and the scan options,
// writer and summary a command makes.
#include "run/command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string_view>
#include <utility>

#include "rows/droid.h"
#include "rows/type_list.h"
#include "run/output.h"
#include "zarf/zarf.h"

namespace zarf::scan {

namespace {

// An option's value NAME[,NAME...] as its names, into `list`: the last option given counts.
std::function<void(const std::string&)> ListInto(std::vector<std::string>& list) {
  return [&list](const std::string& value) {
    list.clear();
    for (std::size_t at = 0; at <= value.size();) {
      std::size_t end = std::min(value.find(',', at), value.size());
      if (end > at) list.push_back(value.substr(at, end - at));
      at = end + 1;
    }
  };
}

// An option that takes no value: its names as the table of options takes them, what it sets, its
// help.
struct Flag {
  const char* names;
  bool Command::*field;
  const char* help;
};

constexpr Flag kNull{"-0,--null", &Command::nulSeparated,
                     "The names of --files-from end with NUL, as find -print0 writes them"};
constexpr Flag kNoRecurse{"--no-recurse", &Command::noRecurse,
                          "Classify a directory's own entries, not its subdirectories'"};
constexpr Flag kFollow{"-L,--follow", &Command::follow,
                       "Enter links to directories (a loop is reported)"};
constexpr Flag kQuiet{"-q,--quiet", &Command::quiet, "No progress line on standard error"};
constexpr Flag kInside{
    "-z,--inside", &Command::inside,
    "Also classify the members of disc images and archives (rows CONTAINER//MEMBER)"};
constexpr Flag kBrief{"--brief", &Command::brief,
                      "Lines PATH: TYPE for people, the type in the --lang asked for, in place of "
                      "the --format"};
constexpr Flag kKnown{"--known", &Command::known,
                      "Write only the rows of a known archive type (1 to 48)"};
constexpr Flag kFailed{"--failed", &Command::failed,
                       "Write only the rows of files and members not read cleanly"};
constexpr Flag kSummary{"--summary", &Command::summary,
                        "End with a count per type on standard error"};
constexpr Flag kListTypes{"--list-types", &Command::listTypes,
                          "List the types ZARF knows, with their PRONOM identifiers, MIME types "
                          "and usual extensions, in the --format and --lang asked for, and end"};
// The flags that need nothing else (not -0, which needs --files-from).
constexpr const Flag* kPlainFlags[] = {&kNoRecurse, &kFollow, &kBrief,   &kQuiet,    &kInside,
                                       &kKnown,     &kFailed, &kSummary, &kListTypes};

CLI::Option* AddFlag(CLI::App& app, Command& c, const Flag& flag) {
  return app.add_flag(flag.names, c.*flag.field, flag.help);
}

// Whether `arg` is one of `names` ("-q,--quiet").
bool NamedBy(std::string_view names, std::string_view arg) {
  for (std::size_t at = 0; at <= names.size();) {
    const std::size_t end = std::min(names.find(',', at), names.size());
    if (names.substr(at, end - at) == arg) return true;
    at = end + 1;
  }
  return false;
}

// A command line of flags that need nothing else, each by one of its names, and of paths that
// cannot be taken for an option (not empty, no leading '-'), read into `command` as the table of
// options reads it: building the table costs more than the rest of a run on one small file.
// False, `command` untouched, for any other line: the table reads it.
bool ReadPlainly(const std::vector<std::string>& args, Command& command) {
  std::vector<const Flag*> flags;
  std::vector<std::string> paths;
  for (const std::string& arg : args) {
    if (arg.empty()) return false;
    if (arg.front() != '-') {
      paths.push_back(arg);
      continue;
    }
    auto flag = std::find_if(std::begin(kPlainFlags), std::end(kPlainFlags),
                             [&arg](const Flag* f) { return NamedBy(f->names, arg); });
    if (flag == std::end(kPlainFlags)) return false;
    flags.push_back(*flag);
  }
  for (const Flag* flag : flags) command.*flag->field = true;
  if (!paths.empty()) command.paths = std::move(paths);
  return true;
}

}  // namespace

void AddOptions(CLI::App& app, Command& c) {
  // One validator for the sizes (SIZE[UNIT]), copied to each option that takes one: building it
  // is much of the cost of the table.
  const CLI::AsSizeValue size(false);
  app.add_option("PATH", c.paths, "Files and directories to classify");
  CLI::Option* list = app.add_option("--files-from", c.listName,
                                     "Read the paths from FILE, one per line ('-': standard input)")
                          ->type_name("FILE");
  AddFlag(app, c, kNull)->needs(list);
  AddFlag(app, c, kNoRecurse);
  AddFlag(app, c, kFollow);
  app.add_option("-j,--jobs", c.jobs, "Threads classifying files (default: one per core)")
      ->check(CLI::Range(1, static_cast<int>(kMaxJobs)))
      ->type_name("N");
  app.add_option("--format", c.formatName,
                 "Output format: tsv (default), csv, jsonl, siegfried (one JSON document) or "
                 "droid (DROID's CSV export)")
      ->check(CLI::IsMember({"tsv", "csv", "jsonl", "siegfried", "droid"}));
  app.add_option("--lang", c.lang, "Language of the texts: en or de (default: from the locale)")
      ->check(CLI::IsMember({"en", "de"}));
  AddFlag(app, c, kQuiet);
  app.add_option_function<std::string>(
         "--hash",
         [&c](const std::string& names) {
           std::optional<std::vector<HashAlgorithm>> named = HashesNamed(names);
           if (!named)
             throw CLI::ValidationError("--hash",
                                        "not a list of md5, sha1, sha256, "
                                        "sha512, crc32: " +
                                            names);
           c.hashes = std::move(*named);
         },
         "Digests of each file's bytes, read in the same pass: md5, sha1, sha256, sha512, crc32 "
         "(ALG[,ALG...])")
      ->type_name("ALG[,ALG...]");
  AddFlag(app, c, kInside);
  app.add_option("--depth", c.insideOptions.depth,
                 "Levels of nested containers entered with --inside (default 3)")
      ->check(CLI::Range(1u, 64u))
      ->type_name("N");
  app.add_option("--max-member", c.insideOptions.maxMember,
                 "Members up to SIZE are held in memory, larger ones read in one pass, entered "
                 "only as a stream (default 64MiB)")
      ->transform(size);
  app.add_option("--memory", c.memory,
                 "Memory the members of one container's walk may hold at once (default 1GiB)")
      ->transform(size);
  app.add_option("--max-expansion", c.insideOptions.expansionCap,
                 "Bytes the members of one file may expand to, at most (default 16GiB)")
      ->transform(size);
  app.add_option("--walk-memory", c.walkLimits.addressSpace,
                 "Address space the process that walks a container may take (default: "
                 "--memory plus 512MiB)")
      ->transform(size);
  app.add_option("--walk-time", c.walkLimits.seconds,
                 "CPU and wall-clock seconds the walk of one container may take (default 600)")
      ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 32))
      ->type_name("SECONDS");
  app.add_option("--max-ratio", c.insideOptions.expansionRatio,
                 "Times its own size the members of one file may expand to, at most (default 1000)")
      ->check(CLI::Range(std::uint64_t{1}, UINT64_MAX))
      ->type_name("N");
  app.add_option("--max-members", c.insideOptions.maxMembers,
                 "Entries one container may have, at most (default 1000000)")
      ->check(CLI::Range(std::uint64_t{1}, UINT64_MAX))
      ->type_name("N");
  app.add_option("--max-rows", c.insideOptions.maxRows,
                 "Rows of members one file may have, at most (default 10000000)")
      ->check(CLI::Range(std::uint64_t{1}, UINT64_MAX))
      ->type_name("N");
  AddFlag(app, c, kBrief);
  app.add_option_function<std::string>(
         "--type", ListInto(c.types),
         "Write only the rows of these types, named as --list-types names them "
         "(TYPE[,TYPE...]: ZIP,ARJ; unknown, not-found, dos-exe)")
      ->type_name("TYPE[,TYPE...]");
  AddFlag(app, c, kKnown);
  AddFlag(app, c, kFailed);
  app.add_option_function<std::string>(
         "--fields", ListInto(c.fields),
         "Write only these columns, in this order (NAME[,NAME...]: path,type,puid); with "
         "--format tsv, csv or jsonl")
      ->type_name("NAME[,NAME...]");
  AddFlag(app, c, kSummary);
  AddFlag(app, c, kListTypes);
}

std::unique_ptr<CLI::App> MakeApp(Command& command, const std::string& name) {
  auto app = std::make_unique<CLI::App>(
      "Tells which archiver made each regular file under the given paths, one line per "
      "file, in parallel.",
      name);
  app->footer(
      "Exit status: 0 when every file was read, 1 when one could not be (not found, a failed "
      "read, a special file given by name, a path too long) or the output failed, 2 for bad "
      "usage, 130 when interrupted, 141 when the reader of the output went away.\n");
  app->set_version_flag("-V,--version", std::string("zarf-scan ") + Version());
  AddOptions(*app, command);
  return app;
}

namespace {

// What the options asked for together cannot do (zarf-scan exits 2).
std::optional<std::string> UsageProblem(const Command& command) {
  // DROID's export has one hash column, of the digests DROID itself makes (no CRC-32).
  if (command.formatName == "droid" &&
      (command.hashes.size() > 1 || std::find(command.hashes.begin(), command.hashes.end(),
                                              HashAlgorithm::kCrc32) != command.hashes.end())) {
    return "--hash: the droid format has one hash column: give one of md5, sha1, sha256, sha512";
  }
  if (command.listTypes && (command.formatName == "siegfried" || command.formatName == "droid")) {
    return "--list-types: the list is written as tsv, csv or jsonl, not as " + command.formatName;
  }
  return OutputProblem(command);
}

}  // namespace

std::optional<Ending> ParseArguments(std::vector<std::string> args, Command& command,
                                     const std::string& name) {
  if (!ReadPlainly(args, command)) {
    std::unique_ptr<CLI::App> app = MakeApp(command, name);
    // CLI11 takes the arguments last first.
    std::reverse(args.begin(), args.end());
    try {
      app->parse(args);
    } catch (const CLI::ParseError& e) {
      std::ostringstream out;
      std::ostringstream err;
      Ending ending;
      ending.status = app->exit(e, out, err) == 0 ? 0 : 2;
      ending.out = out.str();
      ending.err = err.str();
      return ending;
    }
  }
  Complete(command);
  if (std::optional<std::string> problem = UsageProblem(command)) {
    return Ending{.status = 2, .out = {}, .err = name + ": " + *problem + "\n"};
  }
  return std::nullopt;
}

void Complete(Command& command) {
  command.insideOptions.hashes = command.hashes;  // the members' digests, made by the helpers
  command.walkLimits.memory = command.memory;     // each walk's helper has --memory for its members
}

Language LanguageOf(const std::string& lang) {
  if (!lang.empty()) return lang == "de" ? Language::kGerman : Language::kEnglish;
  // Most machines have no German locale installed to switch to: the variables alone tell.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      return std::strncmp(value, "de", 2) == 0 ? Language::kGerman : Language::kEnglish;
    }
  }
  return Language::kEnglish;
}

Format FormatNamed(const std::string& name) {
  if (name == "csv") return Format::kCsv;
  if (name == "siegfried") return Format::kSiegfried;
  if (name == "droid") return Format::kDroid;
  return name == "jsonl" ? Format::kJsonl : Format::kTsv;
}

Options ScanOptions(const Command& command, const RowWriter* writer) {
  Options options;
  options.recurse = !command.noRecurse;
  options.followDirectoryLinks = command.follow;
  options.jobs = static_cast<unsigned>(command.jobs);
  options.privateDescriptors = true;
  if (writer != nullptr && writer->Parallel()) {
    options.format = [writer](const Row& row, std::string& out) { writer->Format(row, out); };
  }
  if (!command.hashes.empty()) {
    options.fileRow = [&hashes = command.hashes](std::string path,
                                                 const internal::OpenedFile& file) {
      return HashedFileRow(std::move(path), file, hashes);
    };
    options.wholeFiles = true;
  }
  return options;
}

std::unique_ptr<RowWriter> WriterFor(const Style& style, const std::vector<std::string>& paths) {
  switch (style.format) {
    case Format::kSiegfried:
      return std::make_unique<SiegfriedWriter>(
          style, std::string(Rfc3339(std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count())));
    case Format::kDroid: {
      // A path that cannot be looked at is no folder, and a working directory that is gone
      // leaves the relative paths as given: the rows say why.
      std::vector<std::string> walked;
      std::error_code error;
      for (const std::string& path : paths) {
        if (std::filesystem::is_directory(path, error)) walked.push_back(path);
      }
      std::string cwd = std::filesystem::current_path(error).string();
      return std::make_unique<DroidWriter>(std::move(walked), std::move(cwd), style);
    }
    case Format::kTsv:
    case Format::kCsv:
    case Format::kJsonl:
      break;
  }
  return std::make_unique<LineWriter>(style);
}

bool NotRead(const Row& row) {
  // A member that could not be decoded or read says so in its row; only files count here.
  if (row.failure == RowError::kNone || !row.container.empty()) return false;
  return row.failure != RowError::kNotRegular || row.given;
}

void Tally::Count(const Row& row, bool summary, Language language) {
  if (NotRead(row)) ++notRead;
  // The summary counts every file not read, also a special file met in a walk, which leaves
  // the exit status as it is.
  if (summary && row.container.empty() && row.failure != RowError::kNone) ++summaryNotRead;
  if (summary) ++byType[RowTypeText(row, language)];
  ++files;
}

std::string TypeListOf(const Command& command) {
  return TypeList(FormatNamed(command.formatName), LanguageOf(command.lang));
}

namespace {

// The summary's own words, in each language.
struct SummaryWords {
  std::string_view files;
  std::string_view notRead;
};

SummaryWords SummaryWordsIn(Language language) {
  switch (language) {
    case Language::kGerman:
      return {"Dateien", "nicht gelesen"};
    case Language::kEnglish:
      break;
  }
  return {"files", "not read"};
}

}  // namespace

std::string SummaryText(const Tally& tally, Language language) {
  std::vector<std::pair<std::string, std::uint64_t>> counts(tally.byType.begin(),
                                                            tally.byType.end());
  std::stable_sort(counts.begin(), counts.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string text;
  auto line = [&text](std::uint64_t n, std::string_view what) {
    std::string number = std::to_string(n);
    text.append(number.size() < 10 ? 10 - number.size() : 0, ' ').append(number);
    text.append("  ").append(what).push_back('\n');
  };
  for (const auto& [type, n] : counts) line(n, type);
  const SummaryWords words = SummaryWordsIn(language);
  line(tally.files, words.files);
  if (tally.summaryNotRead > 0) line(tally.summaryNotRead, words.notRead);
  return text;
}

}  // namespace zarf::scan
