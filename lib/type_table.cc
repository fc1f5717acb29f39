// The type table: a row per archive type, for unknown, not found and the plain DOS EXE, with the
// report's texts, PRONOM's identifiers, the MIME type and the usual extensions; and the facts of
// one Result drawn from it.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "zarf/zarf.h"

namespace zarf {

namespace {

using namespace std::string_view_literals;

// The lists the rows point into. PUIDs and MIME types are PRONOM's where it has them, else the
// freedesktop.org shared MIME database's or libmagic's; extensions are PRONOM's, libmagic's or
// the Archive Team's. A type no source names gets none: nothing is guessed.
constexpr std::span<const std::string_view> kNo{};

constexpr std::string_view kLzhPuids[] = {"fmt/626"};
constexpr std::string_view kLzhExtensions[] = {"lzh", "lha"};
constexpr std::string_view kZipPuids[] = {"x-fmt/263"};
constexpr std::string_view kZipExtensions[] = {"zip"};
constexpr std::string_view kArjPuids[] = {"fmt/610"};
constexpr std::string_view kArjExtensions[] = {"arj"};
// RAR 2.0, 2.9 and 5.0 by the version bytes of their headers; ZARF's test tells none apart.
constexpr std::string_view kRarPuids[] = {"x-fmt/264", "fmt/411", "fmt/613"};
constexpr std::string_view kRarExtensions[] = {"rar"};
constexpr std::string_view kArcExtensions[] = {"arc"};
constexpr std::string_view kZooPuids[] = {"x-fmt/269"};
constexpr std::string_view kZooExtensions[] = {"zoo"};
constexpr std::string_view kSqzExtensions[] = {"sqz"};
constexpr std::string_view kHpackExtensions[] = {"hpk"};
constexpr std::string_view kHaExtensions[] = {"ha"};
constexpr std::string_view kExePuids[] = {"x-fmt/409"};  // MS-DOS Executable
// Any DOS EXE by the program its new-executable header makes it (ExeKind): DOS (LE and LX too,
// which PRONOM has no record of), NE, 32-bit PE, 64-bit PE.
constexpr std::string_view kProgramPuids[] = {"x-fmt/409", "x-fmt/410", "fmt/899", "fmt/900"};
constexpr std::string_view kExeExtensions[] = {"exe"};
constexpr std::string_view kDwcExtensions[] = {"dwc"};
constexpr std::string_view kNulibPuids[] = {"fmt/850"};
constexpr std::string_view kNulibExtensions[] = {"shk", "sdk", "bxy"};
constexpr std::string_view kGzipPuids[] = {"x-fmt/266"};
constexpr std::string_view kX1TgzExtensions[] = {"gz", "z", "tgz"};
constexpr std::string_view kAinExtensions[] = {"ain"};
// gzip, then Unix compress data (1F 9D): the signature that matched picks one.
constexpr std::string_view kGzipOrCompressPuids[] = {"x-fmt/266", "fmt/1671"};
constexpr std::string_view kGzipExtensions[] = {"gz", "z"};
constexpr std::string_view kLbrExtensions[] = {"lbr"};
constexpr std::string_view kJarExtensions[] = {"jar", "j"};
constexpr std::string_view kSzddPuids[] = {"fmt/462"};
constexpr std::string_view kSzddExtensions[] = {"??_"};  // the last letter replaced by "_"

// The MIME types, one for each PUID where the signature that matched picks the PUID.
constexpr std::string_view kLzhMime[] = {"application/x-lha"};
constexpr std::string_view kZipMime[] = {"application/zip"};
constexpr std::string_view kArjMime[] = {"application/x-arj"};
constexpr std::string_view kRarMime[] = {"application/vnd.rar"};
constexpr std::string_view kArcMime[] = {"application/x-arc"};
constexpr std::string_view kZooMime[] = {"application/x-zoo"};
constexpr std::string_view kExeMime[] = {"application/x-dosexec"};
constexpr std::string_view kProgramMime[] = {"application/x-dosexec", "application/x-dosexec",
                                             "application/vnd.microsoft.portable-executable",
                                             "application/vnd.microsoft.portable-executable"};
constexpr std::string_view kGzipMime[] = {"application/gzip"};
constexpr std::string_view kGzipOrCompressMime[] = {"application/gzip", "application/x-compress"};
constexpr std::string_view kJarMime[] = {"application/x-compress-jar"};
constexpr std::string_view kSzddMime[] = {"application/x-ms-compress-szdd"};

constexpr Texts kNoUnpacker = {"Keiner oder Unbekannt", "none or unknown"};

// ZARF's own identifiers, "zarf-type/CODE", for every code a type can take (1 to 199, below
// unknown's 200): a new type's row finds its own here.
constexpr std::size_t kCodeLimit = static_cast<std::size_t>(Archive::kUnknown);

struct IdText {
  char text[sizeof "zarf-type/199" - 1] = {};
  std::size_t size = 0;
};

constexpr std::array<IdText, kCodeLimit> kIdTexts = [] {
  std::array<IdText, kCodeLimit> ids{};
  for (std::size_t code = 1; code < kCodeLimit; ++code) {
    IdText& id = ids[code];
    for (char c : "zarf-type/"sv) id.text[id.size++] = c;
    for (std::size_t unit = code >= 100 ? 100 : code >= 10 ? 10 : 1; unit > 0; unit /= 10) {
      id.text[id.size++] = static_cast<char>('0' + code / unit % 10);
    }
  }
  return ids;
}();

constexpr std::string_view IdOf(Archive archive) {
  const IdText& id = kIdTexts[static_cast<std::size_t>(archive)];
  return {id.text, id.size};
}

constexpr std::string_view First(std::span<const std::string_view> items) {
  return items.empty() ? std::string_view() : items[0];
}

// An archive type, whose name reads alike in both languages.
constexpr TypeInfo Row(Archive archive, std::string_view name, Texts unpacker,
                       std::span<const std::string_view> puids = kNo,
                       std::span<const std::string_view> mimes = kNo,
                       std::span<const std::string_view> extensions = kNo) {
  return {archive,  false, name,         IdOf(archive), {name, name},
          unpacker, puids, First(mimes), extensions,    mimes};
}

// A type whose unpacker reads alike in both languages too.
constexpr TypeInfo Row(Archive archive, std::string_view name, std::string_view unpacker,
                       std::span<const std::string_view> puids = kNo,
                       std::span<const std::string_view> mimes = kNo,
                       std::span<const std::string_view> extensions = kNo) {
  return Row(archive, name, Texts{unpacker, unpacker}, puids, mimes, extensions);
}

// A row that is no archive type: no identifier of ZARF's, no unpacker.
constexpr TypeInfo NoType(Archive archive, bool plain_exe, std::string_view name, Texts type_name,
                          std::span<const std::string_view> puids = kNo,
                          std::span<const std::string_view> mimes = kNo,
                          std::span<const std::string_view> extensions = kNo) {
  return {archive,     plain_exe, name,         {},         type_name,
          kNoUnpacker, puids,     First(mimes), extensions, mimes};
}

// PRONOM's records of the PUIDs above: name, version, class and MIME type as the records give
// them.
constexpr PronomFormat kPronomFormats[] = {
    {"fmt/626", "LHA File Format", "", "Aggregate"},
    {"x-fmt/263", "ZIP Format", "", "Aggregate", "application/zip"},
    {"fmt/610", "ARJ File Format", "", "Aggregate"},
    {"x-fmt/264", "RAR Archive", "2.0", "", "application/vnd.rar"},
    {"fmt/411", "RAR Archive", "2.9", "", "application/vnd.rar"},
    {"fmt/613", "RAR Archive", "5.0", "Aggregate", "application/vnd.rar"},
    {"x-fmt/269", "ZOO Compressed Archive", "", "Aggregate"},
    {"x-fmt/409", "MS-DOS Executable", "", ""},
    {"x-fmt/410", "Windows New Executable", "", ""},
    {"fmt/899", "Windows Portable Executable", "32 bit", "",
     "application/vnd.microsoft.portable-executable"},
    {"fmt/900", "Windows Portable Executable", "64 bit", "",
     "application/vnd.microsoft.portable-executable"},
    {"fmt/850", "NuFile Exchange Archival Library", "", "Aggregate"},
    {"x-fmt/266", "GZIP Format", "", "Aggregate", "application/gzip"},
    {"fmt/1671", "Z Compressed Data", "", "Aggregate"},
    {"fmt/462", "MS-DOS Compression Format (SZDD Variant)", "", "Aggregate"},
};

// The archive types in the order of their exit codes, then unknown, not found, the plain DOS EXE.
constexpr TypeInfo kTypes[] = {
    Row(Archive::kLzh, "LZH", "LHA.EXE", kLzhPuids, kLzhMime, kLzhExtensions),
    Row(Archive::kUc, "UC", "UC.EXE"),
    Row(Archive::kZip, "ZIP", "PKUNZIP.EXE", kZipPuids, kZipMime, kZipExtensions),
    Row(Archive::kArj, "ARJ", "ARJ.EXE", kArjPuids, kArjMime, kArjExtensions),
    Row(Archive::kRar, "RAR", "RAR.EXE", kRarPuids, kRarMime, kRarExtensions),
    Row(Archive::kArc, "Arc", "PAK.EXE", kNo, kArcMime, kArcExtensions),
    Row(Archive::kPak, "PAK", "PAK.EXE", kNo, kArcMime),
    Row(Archive::kZoo, "ZOO", "ZOO.EXE", kZooPuids, kZooMime, kZooExtensions),
    Row(Archive::kSqwez, "SQWEZ", "SQWEZ"),
    Row(Archive::kSqz, "SQZ", "SQZ.EXE", kNo, kNo, kSqzExtensions),
    Row(Archive::kHap, "HAP", "PAH3.EXE"),
    Row(Archive::kBsa, "BSA", "BSA.EXE"),
    Row(Archive::kMdcd, "MDCD", "MDCD.EXE"),
    Row(Archive::kArcPlus, "Arc+", "ARC.EXE", kNo, kArcMime),
    Row(Archive::kLim, "LIM", "LIMIT.EXE"),
    Row(Archive::kAcb, "ACB", "ACB.EXE"),
    Row(Archive::kHpack, "HPACK", "HPACK.EXE", kNo, kNo, kHpackExtensions),
    Row(Archive::kPutget, "PUTGET", "GET.EXE"),
    Row(Archive::kMar, "MAR", "MAR.EXE"),
    Row(Archive::kJrc, "JRC", "JRCE.EXE"),
    Row(Archive::kHa, "HA", "HA.EXE", kNo, kNo, kHaExtensions),
    Row(Archive::kBs2, "BS2/BSarc", "BS2.EXE"),
    Row(Archive::kCrush, "CRUSH", "UNCRUSH.EXE"),
    Row(Archive::kHyper, "HYPER", "HYPER.EXE", kNo, kArcMime),
    // PRONOM knows the self-extractor only from the outside, as a DOS EXE.
    Row(Archive::kUcSfx, "UC-SFX", Texts{"Selbstendpackend", "self-extracting"}, kExePuids,
        kExeMime, kExeExtensions),
    Row(Archive::kYac, "YAC", "YAC.EXE"),
    Row(Archive::kQuark, "QUARK", "QuArk.EXE"),
    Row(Archive::kQuantum, "QUATUM", "UNPAQ.EXE"),
    Row(Archive::kDwc, "DWC", "DWC.EXE", kNo, kNo, kDwcExtensions),
    Row(Archive::kAmg, "AMG", Texts{"AMG.EXE oder AMGC.EXE", "AMG.EXE or AMGC.EXE"}),
    Row(Archive::kSar, "SAR", "SAR.EXE"),
    Row(Archive::kNulib, "NULIB", "NULIB.EXE", kNulibPuids, kNo, kNulibExtensions),
    Row(Archive::kPll, "PLLTYPE", "UNPAKLEO.EXE"),
    Row(Archive::kX1, "X1", "X1.EXE"),
    Row(Archive::kArx, "ARX", "ARX.EXE"),
    Row(Archive::kCharc, "CHARC", "CHARC.EXE"),
    Row(Archive::kX1Tgz, "X1-TGZ", "X1.EXE", kGzipPuids, kGzipMime, kX1TgzExtensions),
    Row(Archive::kZipZar, "ZIP-ZAR", "ZIP.EXE"),
    Row(Archive::kAin, "AIN", "AIN.EXE", kNo, kNo, kAinExtensions),
    Row(Archive::kGzip, "GZIP", "GZIP.EXE", kGzipOrCompressPuids, kGzipOrCompressMime,
        kGzipExtensions),
    Row(Archive::kCpz, "CPZ", "CPSHRINK.EXE"),
    Row(Archive::kLbr, "LBR", "LU.COM", kNo, kNo, kLbrExtensions),
    Row(Archive::kPsa, "PSA", "PSA.EXE"),
    Row(Archive::kJar, "JAR", "UNJAR.EXE", kNo, kJarMime, kJarExtensions),
    Row(Archive::kResof, "ReSof", "DESOF.EXE"),
    Row(Archive::kLzw, "LZW", "LZWUNC.EXE"),
    Row(Archive::kCompress, "COMPRESS", "EXPAND.EXE", kSzddPuids, kSzddMime, kSzddExtensions),
    Row(Archive::kSpl, "SPL", "SPLINT.EXE"),
    NoType(Archive::kUnknown, false, "unknown", {"unbekannt", "unknown"}),
    NoType(Archive::kNotFound, false, "not-found", {"Datei nicht gefunden.", "file not found"}),
    NoType(Archive::kUnknown, true, "dos-exe", {"unbekannt", "unknown"}, kProgramPuids,
           kProgramMime, kExeExtensions),
};
// The rows before the last three are the archive types, the n-th row the type n.
constexpr std::size_t kTypeCount = std::size(kTypes) - 3;
constexpr std::size_t kUnknownRow = kTypeCount;
constexpr std::size_t kNotFoundRow = kTypeCount + 1;
constexpr std::size_t kPlainExeRow = kTypeCount + 2;

constexpr bool RowsInCodeOrder() {
  for (std::size_t i = 0; i < kTypeCount; ++i) {
    if (static_cast<std::size_t>(kTypes[i].archive) != i + 1) return false;
  }
  return kTypes[kUnknownRow].archive == Archive::kUnknown &&
         kTypes[kNotFoundRow].archive == Archive::kNotFound && kTypes[kPlainExeRow].plainExe;
}
static_assert(RowsInCodeOrder());
static_assert(kTypeCount < kCodeLimit);

// True when `value` is one of the enum's named values: the compiler spells a named value in the
// function's name by its name, any other as a cast, "value = (zarf::Archive)49".
template <Archive value>
constexpr bool IsNamed() {
  return std::string_view(__PRETTY_FUNCTION__).find("value = (") == std::string_view::npos;
}

// The enum in zarf.h names exactly the codes the rows have, 1 to kTypeCount, below 200: a type
// added there without its row here does not compile.
template <std::size_t... kCodes>
constexpr bool NamedExactlyTheRows(std::index_sequence<kCodes...>) {
  return ((IsNamed<static_cast<Archive>(kCodes)>() == (kCodes >= 1 && kCodes <= kTypeCount)) &&
          ...);
}
static_assert(IsNamed<Archive::kZip>() && !IsNamed<static_cast<Archive>(kCodeLimit - 1)>());
static_assert(NamedExactlyTheRows(std::make_index_sequence<kCodeLimit>{}));

// A type with several MIME types has a PUID for each: the signature that matched picks the pair.
constexpr bool MimesFollowPuids() {
  for (const TypeInfo& row : kTypes) {
    if (row.mimes.size() > 1 && row.mimes.size() != row.puids.size()) return false;
  }
  return true;
}
static_assert(MimesFollowPuids());

// Every PUID of the rows has its record.
constexpr bool EveryPuidDescribed() {
  for (const TypeInfo& row : kTypes) {
    for (std::string_view puid : row.puids) {
      bool found = false;
      for (const PronomFormat& format : kPronomFormats) found = found || format.puid == puid;
      if (!found) return false;
    }
  }
  return true;
}
static_assert(EveryPuidDescribed());

// The extension of the last component of `name`, from its last dot; empty when there is none.
std::string_view ExtensionOfName(std::string_view name) {
  std::size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `extension` against a listed one, whose "?" stands for any one character; case is ignored.
bool ExtensionIs(std::string_view extension, std::string_view listed) {
  if (extension.size() != listed.size()) return false;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (listed[i] != '?' && Lower(extension[i]) != listed[i]) return false;
  }
  return true;
}

// The place in the plain EXE row's lists of the program `kind`.
std::size_t ProgramIndex(ExeKind kind) {
  switch (kind) {
    case ExeKind::kNe:
      return 1;
    case ExeKind::kPe32:
      return 2;
    case ExeKind::kPe64:
      return 3;
    case ExeKind::kDos:
    case ExeKind::kLe:
    case ExeKind::kLx:
      break;
  }
  return 0;
}

// The place in the lists of `archive`, a type with several PUIDs, of the one that `signature`
// picks: gzip's main signature and compress data's; RAR's versions. None for RAR's main
// signature, a header of no version PRONOM has a record of.
std::optional<std::size_t> SignatureIndex(Archive archive, Signature signature) {
  switch (signature) {
    case Signature::kMain:
      if (archive == Archive::kRar) return std::nullopt;
      return 0;
    case Signature::kCompress:
      return 1;
    case Signature::kRar20:
      return 0;
    case Signature::kRar29:
      return 1;
    case Signature::kRar50:
      return 2;
  }
  return std::nullopt;
}

}  // namespace

const TypeInfo& Describe(Archive archive) {
  auto code = static_cast<std::size_t>(archive);
  if (code >= 1 && code <= kTypeCount) return kTypes[code - 1];
  return archive == Archive::kNotFound ? kTypes[kNotFoundRow] : kTypes[kUnknownRow];
}

const TypeInfo& DescribePlainExe() { return kTypes[kPlainExeRow]; }

std::span<const TypeInfo> TypeTable() { return kTypes; }

const PronomFormat* DescribePuid(std::string_view puid) {
  for (const PronomFormat& format : kPronomFormats) {
    if (format.puid == puid) return &format;
  }
  return nullptr;
}

FormatId FormatOf(const Result& result) {
  // The outside decides: any DOS EXE, an SFX too, is the program its header makes it.
  const TypeInfo& row = result.exe ? DescribePlainExe() : Describe(result.archive);
  std::size_t index = 0;
  if (result.exe) {
    index = ProgramIndex(result.exeKind);
  } else if (row.puids.size() > 1) {
    std::optional<std::size_t> picked = SignatureIndex(result.archive, result.signature);
    // A header that names no version PRONOM has a record of (RAR 1.5) gets none.
    if (!picked) return {{}, row.mime};
    index = *picked;
  }
  return {index < row.puids.size() ? row.puids[index] : std::string_view(),
          index < row.mimes.size() ? row.mimes[index] : row.mime};
}

bool ExtensionMismatch(const Result& result, std::string_view name) {
  std::span<const std::string_view> usual = result.exe
                                                ? std::span<const std::string_view>(kExeExtensions)
                                                : Describe(result.archive).extensions;
  if (usual.empty()) return false;
  std::string_view extension = ExtensionOfName(name);
  for (std::string_view listed : usual) {
    if (ExtensionIs(extension, listed)) return false;
  }
  return true;
}

}  // namespace zarf
