// main of the GUI tests: a private home and settings store, the offscreen platform
// unless another is set, then one QApplication for every test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QElapsedTimer>
#include <QThread>
#include <string>

#include "gui_harness.h"

namespace guitest {

namespace {
std::string g_home;
}

std::string home() { return g_home; }

bool wait_for(const std::function<bool()>& pred, int ms) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

}  // namespace guitest

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/brenno-gui-XXXXXX";
  guitest::g_home = mkdtemp(tmpl);
  setenv("HOME", guitest::g_home.c_str(), 1);
  const std::string config = guitest::g_home + "/config";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", guitest::g_home.c_str(), 1);
  if (getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
