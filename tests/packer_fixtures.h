// The EXE packers' marks as test files carry them, and the lines the packer identification
// writes for them, shared by its unit tests and the end-to-end tests.
#ifndef ZARF_TESTS_PACKER_FIXTURES_H_
#define ZARF_TESTS_PACKER_FIXTURES_H_

#include <string>
#include <string_view>

#include "tests/test_util.h"

namespace zarf::testing::packer {

// WWPACK's header words from offset 16 on (A and B), PKLITE's start-up code of three versions,
// and UCEXE's tail.
inline const std::string kWwpackA = Bytes({0x50, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x1C});
inline const std::string kWwpackB = Bytes({0x40, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x1C});
inline const std::string kPklite150 = Bytes(
    {0xB4, 0x09, 0xBA, 0x1C, 0x01, 0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21, 0x4E, 0x6F, 0x74});
inline const std::string kPklite115 = Bytes(
    {0xB4, 0x09, 0xBA, 0x18, 0x01, 0xCD, 0x21, 0xCD, 0x20, 0x4E, 0x6F, 0x74, 0x20, 0x65, 0x6E});
inline const std::string kPklite112 = Bytes(
    {0xB4, 0x09, 0xBA, 0x32, 0x01, 0xCD, 0x21, 0xCD, 0x20, 0x4E, 0x6F, 0x74, 0x20, 0x65, 0x6E});
inline const std::string kUcexeTail = "EXE corrupted$";

// The lines, byte for byte ("Komrimiert" and the code page 437 byte 81 included).
inline constexpr std::string_view kWw300 = "Komprimiert mit WWPACK Version 3.00";
inline constexpr std::string_view kWw301 = "Komprimiert mit WWPACK Version 3.01";
inline constexpr std::string_view kWw302 = "Komprimiert mit WWPACK Version 3.02";
inline constexpr std::string_view kWw303 = "Komprimiert mit WWPACK Version 3.03";
inline constexpr std::string_view kWwUnknown = "Komprimiert mit WWPACK Version Unbekannt";
inline constexpr std::string_view kMarkSmall = "Markierung entfernt";
inline constexpr std::string_view kMarkCapital = "Markierung Entfernt";
inline constexpr std::string_view kPk150 = "Komprimiert mit PKLITE 1.5";
inline constexpr std::string_view kPk115 = "Komprimiert mit PKLITE 1.15";
inline constexpr std::string_view kPk112 = "Komprimiert mit PKLITE 1.12";
inline constexpr std::string_view kDiet102 = "Komprimiert mit DIET V 1.02 - 1.10a";
inline constexpr std::string_view kDiet144 = "Komrimiert mit DIET V.144";
inline constexpr std::string_view kDiet145 = "Komrimiert mit DIET V.145";
inline constexpr std::string_view kPktiny = "Komprimiert mit PKTINY";
inline constexpr std::string_view kLzexe091 = "Komprimiert mit LZEXE V0.91";
inline constexpr std::string_view kLzexe090 = "Komprimiert mit LZEXE V0.90";
inline constexpr std::string_view kTinyprog = "Komprimiert mit TINYPROG";
inline constexpr std::string_view kAinexe = "Komprimiert mit AINEXE V.2.2";
inline constexpr std::string_view kProtect = "Gesch\x81tzt mit Protect Version 4.0";
inline constexpr std::string_view kExepack = "Komprimiert mit Microsoft EXEPACK";
inline constexpr std::string_view kUcexe = "Komprimiert mit UCEXE";

}  // namespace zarf::testing::packer

#endif  // ZARF_TESTS_PACKER_FIXTURES_H_
