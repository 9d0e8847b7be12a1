// Writes the demo installation's CAD library and CAD update image with our
// own engine:
//
//   make_demo_cad FOLDER   -> FOLDER/kvlib.mdb, FOLDER/upgradecad.mdb
//
// Both files must not exist yet. The update image renames one installed
// cell (its location given in other letter case), adds cells under groups
// the installed library has, lacks, or has only in part, and carries one
// cell without info.
#include <cstdio>
#include <string>

#include "cad_fixture.h"

namespace {

using cad_test::CadLibrary;
using cad_test::CellRow;

CadLibrary InstalledLibrary() {
  CadLibrary library;
  library.groups = {{1, 0, "Mechanical"}, {2, 1, "Fasteners"}, {3, 0, "Electrical"}};
  library.cells = {
      CellRow{2, "Cells\\Fasteners\\bolt_m6.dwg", "Bolt M6", 1, "standard", "ISO 4017", 25, 0},
      CellRow{2, "Cells\\Fasteners\\nut_m6.dwg", "Nut M6", 1, "standard", "ISO 4032", 25, 0},
      CellRow{3, "Cells\\Electrical\\relay.dwg", "Relay", 2, "standard", "24 V", 10, 0},
  };
  return library;
}

CadLibrary UpdateImage() {
  CadLibrary library;
  library.groups = {{10, 0, "Mechanical"},
                    {11, 10, "Fasteners"},
                    {12, 11, "Washers"},
                    {20, 0, "Piping"},
                    {21, 20, "阀门"}};
  library.cells = {
      CellRow{11, "CELLS\\FASTENERS\\BOLT_M6.DWG", "Hex bolt M6", 3, "expert", "ISO 4017:2014",
              std::nullopt, 0},
      CellRow{11, "Cells\\Fasteners\\nut_m8.dwg", "Nut M8", 1, "standard", "ISO 4032", std::nullopt,
              0},
      CellRow{12, "Cells\\Fasteners\\Washers\\washer_8.dwg", "Washer 8", 1, "standard",
              std::nullopt, std::nullopt, 0},
      CellRow{21, "Cells\\Piping\\球阀.dwg", "球阀 DN50", 1, "standard", "PN16", std::nullopt, 0},
  };
  return library;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const struct {
    const char* name;
    CadLibrary library;
  } files[] = {{"kvlib.mdb", InstalledLibrary()}, {"upgradecad.mdb", UpdateImage()}};
  for (const auto& file : files) {
    const std::string path = folder + "/" + file.name;
    platform::Status s = cad_test::CreateCadLibrary(path, file.library);
    if (!s.ok()) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), s.ToString().c_str());
      return 1;
    }
  }
  return 0;
}
