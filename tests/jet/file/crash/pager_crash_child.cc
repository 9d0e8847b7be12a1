// The child of the pager's kill test: opens FILE for writing and runs the
// counter workload from the commit after the last one in the file, forever,
// writing "<commit number>\n" to standard output after each Commit returns.
// The parent kills it at a random moment.
//
//   jet_pager_crash_child FILE [SYNC]    SYNC: checkpoint (default), every, never
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "counter_workload.h"
#include "jet/file/pager.h"
#include "platform/file_system.h"

namespace {

int Fail(const platform::Status& s) {
  std::fprintf(stderr, "jet_pager_crash_child: %s\n", s.ToString().c_str());
  return 2;
}

// Small enough that a run of a few milliseconds checkpoints several times.
constexpr uint64_t kCheckpointLogBytes = 24 * 1024;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: jet_pager_crash_child FILE [checkpoint|every|never]\n");
    return 2;
  }
  jet::PagerOptions options;
  options.writable = true;
  options.checkpoint_log_bytes = kCheckpointLogBytes;
  if (argc > 2 && std::strcmp(argv[2], "every") == 0) options.sync = jet::SyncMode::kEveryCommit;
  if (argc > 2 && std::strcmp(argv[2], "never") == 0) options.sync = jet::SyncMode::kNever;
  std::unique_ptr<jet::Pager> pager;
  platform::Status s =
      jet::Pager::Open(platform::FileSystem::Real(), argv[1], options, &pager);
  if (!s.ok()) return Fail(s);
  pager->Configure(jet_crash::kPageSize, 0);
  jet::PageRef first;
  s = pager->ReadPage(1, &first);
  if (!s.ok()) return Fail(s);
  // LastCommitIn reads a file image; pages 0 and 1 are enough.
  std::vector<uint8_t> head(2 * jet_crash::kPageSize, 0);
  std::memcpy(head.data() + jet_crash::kPageSize, first->bytes.data(),
              std::min<size_t>(first->bytes.size(), jet_crash::kPageSize));
  uint32_t last = jet_crash::LastCommitIn(head);
  for (uint32_t i = last + 1;; ++i) {
    s = pager->BeginTransaction();
    if (s.ok()) s = jet_crash::WriteCommit(pager.get(), i);
    if (s.ok()) s = pager->Commit();
    if (!s.ok()) return Fail(s);
    std::printf("%u\n", i);
    std::fflush(stdout);
  }
}
