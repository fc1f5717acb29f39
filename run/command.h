// The scanner's one option set: what a command line asks for, the table of options that reads
// it (CLI11), and what a run makes of it. zarf-scan, the Python scan and python3 -m zarf share it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rows/writer.h"
#include "scan/hash.h"
#include "scan/scan.h"
#include "walk/inside.h"
#include "walk/walk_pool.h"

namespace CLI {
class App;
}

namespace zarf::scan {

/// What the command line asks for.
struct Command {
  std::vector<std::string> paths;
  std::string listName;
  bool nulSeparated = false;
  bool noRecurse = false;
  bool follow = false;
  int jobs = 0;
  std::string lang;
  bool quiet = false;
  bool summary = false;
  std::string formatName = "tsv";
  std::vector<HashAlgorithm> hashes;
  bool inside = false;
  InsideOptions insideOptions;
  std::uint64_t memory = std::uint64_t{1} << 30;
  WalkLimits walkLimits;
  bool listTypes = false;
  // What of the rows is written (run/output.h): the summary and the exit status count them all.
  bool brief = false;               // `path: type` lines
  std::vector<std::string> types;   // only the rows of these types (TypeInfo::name)
  bool known = false;               // only the rows of a type 1 to 48
  bool failed = false;              // only the rows with an error
  std::vector<std::string> fields;  // only these columns, in this order
};

/// Every option of the scanner, added to `app` and bound to the fields of `command`: the one
/// table of options, read by zarf-scan's command line and by the Python package's keywords.
void AddOptions(CLI::App& app, Command& command);

/// The scanner's parser, with its description, footer and --version, its usage naming `name`.
std::unique_ptr<CLI::App> MakeApp(Command& command, const std::string& name = "zarf-scan");

/// What MakeApp's parser wrote and ended with, for a command line that ends the run before any
/// scan (help, version, bad usage).
struct Ending {
  int status = 0;
  std::string out;  // standard output's text (help, version)
  std::string err;  // standard error's (the usage error)
};

/// `args` (without the program's name) read into `command` by the scanner's own parser; an
/// Ending when the run ends there. Sets the fields that follow from others (see Complete).
std::optional<Ending> ParseArguments(std::vector<std::string> args, Command& command,
                                     const std::string& name = "zarf-scan");

/// The fields that follow from others, once the options are read.
void Complete(Command& command);

/// The texts' language: `lang` ("en", "de"), else the first of LC_ALL, LC_MESSAGES and LANG
/// that is set. Only the variables are read.
Language LanguageOf(const std::string& lang);

Format FormatNamed(const std::string& name);

/// The scan's options for `command`, the rows' bytes made by `writer` (when given) on the
/// workers where it can. The list of further paths and the walk inside containers are the
/// caller's to add. `command` must outlive the scan.
Options ScanOptions(const Command& command, const RowWriter* writer);

/// The writer of the format asked for. DROID's export needs the folders walked, as given.
std::unique_ptr<RowWriter> WriterFor(const Style& style, const std::vector<std::string>& paths);

/// A file that could not be read: not there, a failed open or read, a path too long, a special
/// file given by name. A special file met in a walk is only noted.
bool NotRead(const Row& row);

/// What the rows came to: the counts of the summary.
struct Tally {
  std::map<std::string, std::uint64_t> byType;  // only with the summary asked for
  std::uint64_t files = 0;
  std::uint64_t notRead = 0;         // files whose failure fails the run
  std::uint64_t summaryNotRead = 0;  // files the summary counts as not read (only with it asked)

  void Count(const Row& row, bool summary, Language language);
};

/// zarf-scan --list-types in the format and language of `command` (tsv, csv or jsonl: the
/// others are refused by ParseArguments).
std::string TypeListOf(const Command& command);

/// The summary's text: the count per type, most first, then the files and those not read.
std::string SummaryText(const Tally& tally, Language language);

}  // namespace zarf::scan
