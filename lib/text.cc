// The texts of a result as UTF-8, in German (the report's own) or English.
#include <string>
#include <string_view>

#include "common/charset.h"
#include "zarf/zarf.h"

namespace zarf {

namespace {

// Whole texts that change in English. Type names and unpacker names never do.
struct Phrase {
  std::string_view german;  // Windows-1252
  std::string_view english;
};
constexpr Phrase kPhrases[] = {
    {"unbekannt", "unknown"},                 // the table's unrecognised type
    {"Unbekannt", "unknown"},                 // the starting type name, no row found
    {"Datei nicht gefunden.", "file not found"},
    {"Keiner oder Unbekannt", "none or unknown"},
    {"Selbstendpackend", "self-extracting"},  // the UC self-extractor's hint
    {"AMG.EXE oder AMGC.EXE", "AMG.EXE or AMGC.EXE"},
    {"Gesch\x81tzt mit Protect Version 4.0", "Protected with Protect version 4.0"},
    {"Markierung entfernt", "mark removed"},
    {"Markierung Entfernt", "mark removed"},
    {"Keine Exedatei", "not an EXE file"},
};

// Packer lines: a German lead-in, then the packer's name and version, kept.
struct LeadIn {
  std::string_view german;
  std::string_view english;
};
constexpr LeadIn kLeadIns[] = {
    {"Komprimiert mit WWPACK Version ", "Packed with WWPACK version "},  // before the general one
    {"Komprimiert mit ", "Packed with "},
    {"Komrimiert mit ", "Packed with "},  // the DIET 1.44 and 1.45 lines spell it so
};

std::string English(std::string_view text) {
  for (const Phrase& p : kPhrases) {
    if (text == p.german) return std::string(p.english);
  }
  for (const LeadIn& l : kLeadIns) {
    if (!text.starts_with(l.german)) continue;
    std::string_view rest = text.substr(l.german.size());
    std::string out(l.english);
    out += rest == "Unbekannt" ? "unknown" : internal::Windows1252ToUtf8(rest);
    return out;
  }
  return internal::Windows1252ToUtf8(text);
}

}  // namespace

std::string Text(std::string_view reportText, Language language) {
  return language == Language::kEnglish ? English(reportText)
                                        : internal::Windows1252ToUtf8(reportText);
}

}  // namespace zarf
