// The texts of a result in German (the report's own) or English, rendered from tables keyed by
// the result's enums.
#include "lib/text.h"

#include <optional>
#include <string>
#include <string_view>

#include "common/charset.h"

namespace zarf {

namespace internal {

namespace {

// A file whose signature names no type keeps the report's starting name.
constexpr Texts kUntypedName = {"Unbekannt", "unknown"};

// One packer line: a lead, then the version where the line shows one. The first row of the
// packer (and, where it names one, the version) gives the line.
struct PackerLine {
  Packer packer;
  std::optional<std::string_view> version;  // nullopt: any version
  Texts lead;
  bool showsVersion;
};

// "Komrimiert" is how DIET's two later versions are named; Protect's ü is the code page 437
// byte 81.
constexpr PackerLine kPackerLines[] = {
    {Packer::kNotExe, std::nullopt, {"Keine Exedatei", "not an EXE file"}, false},
    {Packer::kWwpack,
     std::nullopt,
     {"Komprimiert mit WWPACK Version ", "Packed with WWPACK version "},
     true},
    {Packer::kPklite, std::nullopt, {"Komprimiert mit PKLITE ", "Packed with PKLITE "}, true},
    {Packer::kDiet, "1.44", {"Komrimiert mit DIET V.144", "Packed with DIET V.144"}, false},
    {Packer::kDiet, "1.45", {"Komrimiert mit DIET V.145", "Packed with DIET V.145"}, false},
    {Packer::kDiet, std::nullopt, {"Komprimiert mit DIET V ", "Packed with DIET V "}, true},
    {Packer::kPktiny, std::nullopt, {"Komprimiert mit PKTINY", "Packed with PKTINY"}, false},
    {Packer::kLzexe, std::nullopt, {"Komprimiert mit LZEXE V", "Packed with LZEXE V"}, true},
    {Packer::kTinyprog, std::nullopt, {"Komprimiert mit TINYPROG", "Packed with TINYPROG"}, false},
    {Packer::kAinexe, std::nullopt, {"Komprimiert mit AINEXE V.", "Packed with AINEXE V."}, true},
    {Packer::kProtect,
     std::nullopt,
     {"Gesch\x81tzt mit Protect Version ", "Protected with Protect version "},
     true},
    {Packer::kExepack,
     std::nullopt,
     {"Komprimiert mit Microsoft EXEPACK", "Packed with Microsoft EXEPACK"},
     false},
    {Packer::kUcexe, std::nullopt, {"Komprimiert mit UCEXE", "Packed with UCEXE"}, false},
};

constexpr Texts kUnknownVersion = {"Unbekannt", "unknown"};

// The second line of a finding whose mark is gone; PKLITE 1.5 and 1.15 spell it with a capital E.
constexpr Texts kMarkRemoved = {"Markierung entfernt", "mark removed"};
constexpr Texts kMarkRemovedCapital = {"Markierung Entfernt", "mark removed"};

std::string_view In(const Texts& texts, Language language) {
  return language == Language::kGerman ? texts.german : texts.english;
}

std::string LineOf(const PackerFinding& finding, Language language) {
  for (const PackerLine& row : kPackerLines) {
    if (row.packer != finding.packer) continue;
    if (row.version && finding.version != row.version) continue;
    std::string line(In(row.lead, language));
    if (row.showsVersion) {
      line += finding.version ? std::string_view(*finding.version) : In(kUnknownVersion, language);
    }
    return line;
  }
  return {};  // every packer has a row
}

const Texts& MarkLineOf(const PackerFinding& finding) {
  bool capital =
      finding.packer == Packer::kPklite && (finding.version == "1.5" || finding.version == "1.15");
  return capital ? kMarkRemovedCapital : kMarkRemoved;
}

}  // namespace

const Texts& TypeNameOf(const Result& result) {
  return result.untyped ? kUntypedName : Describe(result.archive).typeName;
}

std::vector<std::string> PackerLines(std::span<const PackerFinding> findings, Language language) {
  std::vector<std::string> lines;
  for (const PackerFinding& finding : findings) {
    lines.push_back(LineOf(finding, language));
    if (finding.markRemoved) lines.emplace_back(In(MarkLineOf(finding), language));
  }
  return lines;
}

}  // namespace internal

std::string Text(const Texts& texts, Language language) {
  return language == Language::kGerman ? internal::Windows1252ToUtf8(texts.german)
                                       : std::string(texts.english);
}

std::string TypeText(const Result& result, Language language) {
  return Text(internal::TypeNameOf(result), language);
}

std::string UnpackerText(const Result& result, Language language) {
  return Text(Describe(result.archive).unpacker, language);
}

std::vector<std::string> PackerTexts(const Result& result, Language language) {
  std::vector<std::string> lines = internal::PackerLines(result.packer, language);
  // The English leads are ASCII; a version is the finding's, so it is converted in both.
  for (std::string& line : lines) line = internal::Windows1252ToUtf8(line);
  return lines;
}

}  // namespace zarf
