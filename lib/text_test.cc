// Tests of the result texts in German and English.
#include <gtest/gtest.h>

#include "zarf/zarf.h"

namespace zarf {
namespace {

TEST(TextTest, GermanIsTheReportsTextAsUtf8AndEnglishTranslatesThePhrases) {
  const struct {
    std::string_view report;
    std::string_view german;
    std::string_view english;
  } cases[] = {
      {"ZIP", "ZIP", "ZIP"},
      {"PKUNZIP.EXE", "PKUNZIP.EXE", "PKUNZIP.EXE"},
      {"unbekannt", "unbekannt", "unknown"},
      {"Unbekannt", "Unbekannt", "unknown"},
      {"Datei nicht gefunden.", "Datei nicht gefunden.", "file not found"},
      {"Keiner oder Unbekannt", "Keiner oder Unbekannt", "none or unknown"},
      {"Selbstendpackend", "Selbstendpackend", "self-extracting"},
      {"AMG.EXE oder AMGC.EXE", "AMG.EXE oder AMGC.EXE", "AMG.EXE or AMGC.EXE"},
      {"Komprimiert mit PKLITE 1.12", "Komprimiert mit PKLITE 1.12", "Packed with PKLITE 1.12"},
      {"Komrimiert mit DIET V.144", "Komrimiert mit DIET V.144", "Packed with DIET V.144"},
      {"Komprimiert mit WWPACK Version 3.02", "Komprimiert mit WWPACK Version 3.02",
       "Packed with WWPACK version 3.02"},
      {"Komprimiert mit WWPACK Version Unbekannt", "Komprimiert mit WWPACK Version Unbekannt",
       "Packed with WWPACK version unknown"},
      {"Gesch\x81tzt mit Protect Version 4.0", "Gesch\xC3\xBCtzt mit Protect Version 4.0",
       "Protected with Protect version 4.0"},
      {"Markierung entfernt", "Markierung entfernt", "mark removed"},
      {"Markierung Entfernt", "Markierung Entfernt", "mark removed"},
      {"Keine Exedatei", "Keine Exedatei", "not an EXE file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text(c.report, Language::kGerman), c.german) << c.report;
    EXPECT_EQ(Text(c.report, Language::kEnglish), c.english) << c.report;
  }
}

}  // namespace
}  // namespace zarf
