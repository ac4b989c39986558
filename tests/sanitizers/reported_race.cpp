// Under ThreadSanitizer, with the suppression list in force: a race of ours
// whose one side runs inside Qt's event loop (Qt's frames on its stack) is
// still reported. A list that hid every report with a Qt frame would hide
// this one. The test passes when the report appears.
#include <QCoreApplication>
#include <QTimer>

#include <thread>

namespace {
int g_shared = 0;  // written by both threads, on purpose without a lock
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::thread worker([] { ++g_shared; });
  QTimer::singleShot(0, &app, [&app] {
    ++g_shared;
    app.quit();
  });
  app.exec();
  worker.join();
  return 0;
}
