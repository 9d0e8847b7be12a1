// Writes the demo's two ceramic libraries with our own engine:
//   make_ceramic_libraries INSTALLED.mdb UPDATE.mdb
// INSTALLED: the product's library as installed (four units in two levels
// of groups, two classes). UPDATE: the update image (a changed unit, two new
// ones in a new group, a new class). The binary columns hold small made-up
// pictures and model files. Existing files are not replaced.
#include <cstdio>
#include <string>

#include "../tests/ceramic/support/ceramic_library.h"

namespace {

using namespace ceramic_test;

// Bytes that stand for a picture or a model file: a header naming the unit
// and some filler.
std::string Made(const std::string& kind, int id, size_t size) {
  std::string bytes = kind + " of unit " + std::to_string(id) + "\n";
  for (size_t i = bytes.size(); i < size; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  return bytes;
}

Row Unit(int id, int groupid, const std::string& name, const std::string& cls, double price) {
  return {{"id", I32(id)},
          {"groupid", I32(groupid)},
          {"name", Text(name)},
          {"type", Text("T" + std::to_string(id))},
          {"class", Text(cls)},
          {"brand", Text("示例")},
          {"manuf", Text("Demo Ceramics")},
          {"color", Text("白色")},
          {"price", Real(price)},
          {"sizeX", Real(600)},
          {"sizeY", Real(450)},
          {"sizeZ", Real(120.5)},
          {"volno", Text("V1")},
          {"comuse", I16(1)},
          {"viewfile", Bytes(Made("JPEG view", id, 3000))},
          {"texfile", Bytes(Made("JPEG texture", id, 1500))},
          {"modfile", Bytes(Made("model", id, 6000))}};
}

Row Group(int id, int parent, const std::string& name, int sort) {
  return {{"groupid", I32(id)}, {"parentid", I32(parent)}, {"groupname", Text(name)},
          {"sort", I16(static_cast<int16_t>(sort))}};
}

Row Class(int id, const std::string& code, const std::string& parent, const std::string& name) {
  return {{"id", I32(id)}, {"class", Text(code)}, {"parent", Text(parent)}, {"name", Text(name)}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s INSTALLED.mdb UPDATE.mdb\n", argv[0]);
    return 2;
  }
  platform::Status s = CreateCeramicLibrary(
      argv[1],
      {{"unit", {Unit(101, 2, "方形面盆", "BASIN", 399), Unit(102, 2, "圆形面盆", "BASIN", 459),
                 Unit(103, 3, "连体座便器", "WC", 1299), Unit(104, 3, "O'Neil 壁挂座便器", "WC", 1899)}},
       {"tree", {Group(1, 0, "卫浴", 1), Group(2, 1, "面盆", 1), Group(3, 1, "座便器", 2)}},
       {"tree0", {Class(1, "BASIN", "", "面盆"), Class(2, "WC", "", "座便器")}},
       {"factory", {{{"id", I32(1)}, {"name", Text("Demo Ceramics")}, {"version", I16(1)}}}}});
  if (!s.ok()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], s.ToString().c_str());
    return 1;
  }
  Row changed = Unit(102, 12, "圆形面盆（新款）", "BASIN", 499);
  changed["comment"] = Text("2026 款");
  s = CreateCeramicLibrary(
      argv[2],
      {{"unit", {changed, Unit(201, 14, "浴室吊柜", "CABINET", 2199),
                 Unit(202, 14, "镜柜 \"Lux\"", "CABINET", 1599)}},
       {"tree", {Group(11, 0, "卫浴", 1), Group(12, 11, "面盆", 1), Group(13, 11, "浴室柜", 3),
                 Group(14, 13, "吊柜", 1)}},
       {"tree0", {Class(1, "BASIN", "", "面盆"), Class(5, "CABINET", "", "浴室柜")}}});
  if (!s.ok()) {
    std::fprintf(stderr, "%s: %s\n", argv[2], s.ToString().c_str());
    return 1;
  }
  return 0;
}
