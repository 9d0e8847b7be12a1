// libFuzzer target: open a database from arbitrary bytes and read all of
// it (every table, row and long value). Any crash, leak or sanitizer report
// is a bug; errors are the expected outcome for most inputs. Work per input
// is bounded by the input's size: every structure the scan follows lies in
// the file, and long values longer than the file are refused.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/memory_file_system.h"
#include "support/scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jet_test::MemoryFileSystem fs;
  fs.Put("/fuzz.mdb", std::vector<uint8_t>(data, data + size));
  jet_test::ScanTotals totals;
  (void)jet_test::ScanEverything(&fs, "/fuzz.mdb", "", &totals);
  return 0;
}
