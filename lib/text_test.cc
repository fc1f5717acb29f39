// Tests of the result texts in German and English, rendered from the tables by enum.
#include "lib/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zarf/zarf.h"

namespace zarf {
namespace {

// The German text of a pair is stored as single bytes, and Text turns it into UTF-8: byte 81 must
// come out as C3 BC and byte F6 as C3 B6. The third check shows that the language picks the half
// of the pair before anything is converted. A hex escape in a literal swallows each hex digit
// after it, so these texts work only because a "t" follows; before a letter from a to f the
// literal would have to be split.
TEST(TextTest, GermanIsConvertedFromWindows1252AndEnglishIsKept) {
  EXPECT_EQ(Text({"Gesch\x81tzt", "Protected"}, Language::kGerman), "Gesch\xC3\xBCtzt");
  EXPECT_EQ(Text({"Ben\xF6tigter", "Needed"}, Language::kGerman), "Ben\xC3\xB6tigter");
  EXPECT_EQ(Text({"Gesch\x81tzt", "Protected"}, Language::kEnglish), "Protected");
}

TEST(TextTest, TypeAndUnpackerOfAResult) {
  // The unknown and untyped cases share Archive::kUnknown and differ in the flag alone, so they
  // prove that TypeText looks at untyped before it takes the row's name. Only the German differs;
  // the English and both unpacker texts stay the same.
  const struct {
    const char* what;
    Archive archive;
    bool untyped;
    std::string_view german_type;
    std::string_view english_type;
    std::string_view german_unpacker;
    std::string_view english_unpacker;
  } cases[] = {
      {"zip", Archive::kZip, false, "ZIP", "ZIP", "PKUNZIP.EXE", "PKUNZIP.EXE"},
      {"uc-sfx", Archive::kUcSfx, false, "UC-SFX", "UC-SFX", "Selbstendpackend", "self-extracting"},
      {"unknown", Archive::kUnknown, false, "unbekannt", "unknown", "Keiner oder Unbekannt",
       "none or unknown"},
      // A signature that names no type keeps the report's starting name, capital U.
      {"untyped", Archive::kUnknown, true, "Unbekannt", "unknown", "Keiner oder Unbekannt",
       "none or unknown"},
      {"not found", Archive::kNotFound, false, "Datei nicht gefunden.", "file not found",
       "Keiner oder Unbekannt", "none or unknown"},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh Result and sets just these two fields, so nothing carries over
    // from the case before.
    Result r;
    r.archive = c.archive;
    r.untyped = c.untyped;
    EXPECT_EQ(TypeText(r, Language::kGerman), c.german_type) << c.what;
    EXPECT_EQ(TypeText(r, Language::kEnglish), c.english_type) << c.what;
    EXPECT_EQ(UnpackerText(r, Language::kGerman), c.german_unpacker) << c.what;
    EXPECT_EQ(UnpackerText(r, Language::kEnglish), c.english_unpacker) << c.what;
  }
}

// Every packer's line, its version shown where the line names one, and the mark lines, which
// PKLITE 1.5 and 1.15 spell with a capital E.
TEST(TextTest, PackerLinesByPackerAndVersion) {
  // The version is not always copied into the line as it stands: DIET 1.44 becomes "V.144", while
  // the range 1.02 - 1.10a is printed unchanged. WWPACK without a version says so in words. PKLITE
  // 1.12 stands beside 1.15 and 1.5 because the German mark line depends on the version, the
  // English one does not.
  const struct {
    Packer packer;
    const char* version;  // nullptr: none
    bool markRemoved;
    std::vector<std::string> german;  // Windows-1252, as the report prints them
    std::vector<std::string> english;
  } cases[] = {
      {Packer::kNotExe, nullptr, false, {"Keine Exedatei"}, {"not an EXE file"}},
      {Packer::kWwpack,
       "3.02",
       false,
       {"Komprimiert mit WWPACK Version 3.02"},
       {"Packed with WWPACK version 3.02"}},
      {Packer::kWwpack,
       nullptr,
       true,
       {"Komprimiert mit WWPACK Version Unbekannt", "Markierung entfernt"},
       {"Packed with WWPACK version unknown", "mark removed"}},
      {Packer::kPklite,
       "1.12",
       false,
       {"Komprimiert mit PKLITE 1.12"},
       {"Packed with PKLITE 1.12"}},
      {Packer::kPklite,
       "1.12",
       true,
       {"Komprimiert mit PKLITE 1.12", "Markierung entfernt"},
       {"Packed with PKLITE 1.12", "mark removed"}},
      {Packer::kPklite,
       "1.15",
       true,
       {"Komprimiert mit PKLITE 1.15", "Markierung Entfernt"},
       {"Packed with PKLITE 1.15", "mark removed"}},
      {Packer::kPklite,
       "1.5",
       true,
       {"Komprimiert mit PKLITE 1.5", "Markierung Entfernt"},
       {"Packed with PKLITE 1.5", "mark removed"}},
      {Packer::kDiet,
       "1.02 - 1.10a",
       false,
       {"Komprimiert mit DIET V 1.02 - 1.10a"},
       {"Packed with DIET V 1.02 - 1.10a"}},
      {Packer::kDiet, "1.44", false, {"Komrimiert mit DIET V.144"}, {"Packed with DIET V.144"}},
      {Packer::kDiet, "1.45", false, {"Komrimiert mit DIET V.145"}, {"Packed with DIET V.145"}},
      {Packer::kPktiny, nullptr, false, {"Komprimiert mit PKTINY"}, {"Packed with PKTINY"}},
      {Packer::kLzexe, "0.90", false, {"Komprimiert mit LZEXE V0.90"}, {"Packed with LZEXE V0.90"}},
      {Packer::kTinyprog, nullptr, false, {"Komprimiert mit TINYPROG"}, {"Packed with TINYPROG"}},
      {Packer::kAinexe,
       "2.2",
       false,
       {"Komprimiert mit AINEXE V.2.2"},
       {"Packed with AINEXE V.2.2"}},
      {Packer::kProtect,
       "4.0",
       false,
       {"Gesch\x81tzt mit Protect Version 4.0"},
       {"Protected with Protect version 4.0"}},
      {Packer::kExepack,
       nullptr,
       false,
       {"Komprimiert mit Microsoft EXEPACK"},
       {"Packed with Microsoft EXEPACK"}},
      {Packer::kUcexe, nullptr, false, {"Komprimiert mit UCEXE"}, {"Packed with UCEXE"}},
  };
  for (const auto& c : cases) {
    // The first English line labels a failure, so a case needs at least one English line; an empty
    // list would be read out of bounds here.
    const std::string& what = c.english[0];
    PackerFinding finding{c.packer, std::nullopt, c.markRemoved};
    // The version stays nullopt for nullptr, since building a string from a null pointer is
    // undefined.
    if (c.version != nullptr) finding.version = c.version;
    // The pointer and the count 1 form a span over the single finding, which needs no vector.
    EXPECT_EQ(internal::PackerLines({&finding, 1}, Language::kGerman), c.german) << what;
    EXPECT_EQ(internal::PackerLines({&finding, 1}, Language::kEnglish), c.english) << what;
    // The same finding goes through the public call as well. English is plain ASCII, which reads
    // the same in UTF-8, so one expected list serves both calls.
    Result r;
    r.packer.push_back(finding);
    EXPECT_EQ(PackerTexts(r, Language::kEnglish), c.english) << what;
  }
  // Through PackerTexts the German is UTF-8.
  Result protect;
  // Protect is used because its German line holds a byte outside ASCII: PackerLines returns it as
  // 81, PackerTexts as C3 BC.
  protect.packer.push_back({Packer::kProtect, "4.0", false});
  EXPECT_EQ(PackerTexts(protect, Language::kGerman),
            std::vector<std::string>{"Gesch\xC3\xBCtzt mit Protect Version 4.0"});
}

}  // namespace
}  // namespace zarf
