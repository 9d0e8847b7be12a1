// A progress window face that remembers what it was shown.
#pragma once

#include <memory>
#include <vector>

#include "ui/progress_face.h"

namespace cad_test {

struct ProgressRecord {
  int opened = 0;
  int closed = 0;
  std::vector<ui::ProgressView> updates;  // every view the window reported
};

class RecordingFace : public ui::ProgressFace {
 public:
  explicit RecordingFace(ProgressRecord* record) : record_(record) {}
  void Open(const ui::ProgressView& view) override {
    ++record_->opened;
    record_->updates.push_back(view);
  }
  void Update(const ui::ProgressView& view) override { record_->updates.push_back(view); }
  void Close() override { ++record_->closed; }

 private:
  ProgressRecord* record_;
};

inline std::unique_ptr<ui::ProgressFace> RecordTo(ProgressRecord* record) {
  return std::make_unique<RecordingFace>(record);
}

}  // namespace cad_test
