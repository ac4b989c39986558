// Shared by the help manager's tests: the application object and a tree of
// three search directories (current, data, beside the executable).
#pragma once
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <fstream>
#include <string>

#include "help/help_library.h"

inline QApplication& TestApp() {
  // The suite runs without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "platform_help_tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's test input devices do not survive the static
  // destruction of an application object at exit.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Makes cur/ the current directory and data/ and exe/ the other two search
// directories for as long as it lives.
class SearchTree {
 public:
  SearchTree() {
    TestApp();
    const QString root = tmp_.path();
    for (const char* d : {"cur", "data", "exe"}) QDir(root).mkdir(d);
    old_ = QDir::currentPath();
    QDir::setCurrent(root + "/cur");
    plat::help::SetSearchDirsForTest(Data(), Exe());
  }
  ~SearchTree() {
    plat::help::SetSearchDirsForTest(std::nullopt, std::nullopt);
    QDir::setCurrent(old_);
  }
  std::string Root() const { return tmp_.path().toStdString(); }
  std::string Cur() const { return Root() + "/cur"; }
  std::string Data() const { return Root() + "/data"; }
  std::string Exe() const { return Root() + "/exe"; }

 private:
  QTemporaryDir tmp_;
  QString old_;
};
