#include "app/updater_app.h"

#include "app/cad_task.h"
#include "app/ceramic_task.h"
#include "app/read_tag.h"
#include "platform/message_box.h"
#include "platform/process.h"

CUpdaterApp::CUpdaterApp(std::string command_tail) : m_lpCmdLine(std::move(command_tail)) {}

bool CUpdaterApp::InitInstance() {
  const char* tail = m_lpCmdLine.c_str();

  platform::MessageOptions options;
  ReadTag(tail, kLogTag, options.log_path);
  std::string quiet;
  options.quiet = ReadTag(tail, kQuietTag, quiet) == 1 && quiet == kQuietOn;
  platform::SetMessageOptions(options);

  // Dialog control hosting and 3-D controls need no set-up here.
  if (!platform::InitializeComponents()) platform::ShowMessage(kOleInitErrorMessage);

  RunCeramicTask(tail);
  RunCadTask(tail);
  return false;
}
