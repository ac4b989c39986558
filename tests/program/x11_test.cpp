// The built program on a virtual X server, with the openbox window manager
// and without any: the frame's outer size and place survive restarts
// exactly, a maximised or minimised frame comes back as it should, the main
// window has the keyboard after start-up, shared mnemonics move between menu
// titles, F10 chooses the first one, and a dialog opens over its main window
// and never takes it along when it is minimised. speko_xtool (tests/xtool)
// reads the windows and types the keys.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/settings.h"
#include "core/texts.h"
#include "program/program_support.h"
#include "support/test_support.h"

namespace progtest {
namespace {

using testsupport::FindInPath;
using testsupport::Slurp;

constexpr int kScreenH = 1024;

struct Outer {
  int x = 0, y = 0, w = 0, h = 0;  // the platform's terms: y from the screen's bottom
  std::string state;
};

// "x y w h normal|iconic NET_STATES" from speko_xtool outer, X's top-left y
// turned into the platform's lower-left one.
Outer ParseOuter(const std::string& line) {
  std::istringstream in(line);
  Outer o;
  int top = 0;
  std::string states;
  in >> o.x >> top >> o.w >> o.h >> o.state >> states;
  o.y = kScreenH - top - o.h;
  if (states.find("MAXIMIZED_VERT") != std::string::npos) o.state = "maximised";
  return o;
}

SWP SavedSwp(const std::string& ini) {
  const auto entries = ReadProfile(ini);
  const std::vector<uint8_t>* b = Find(entries, "SWP");
  if (b == nullptr || b->size() != 36) return SWP{};
  return SWP{FromLe32(*b, 0),
             static_cast<int32_t>(FromLe32(*b, 4)),
             static_cast<int32_t>(FromLe32(*b, 8)),
             static_cast<int32_t>(FromLe32(*b, 12)),
             static_cast<int32_t>(FromLe32(*b, 16)),
             0, 0, 0, 0};
}

class X11Test : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    xvfb_ = FindInPath("xvfb-run");
    if (xvfb_.empty()) GTEST_SKIP() << "SKIPPED: xvfb-run is not installed (package xvfb)";
    if (GetParam() && FindInPath("openbox").empty()) GTEST_SKIP() << "SKIPPED: openbox is not installed (package openbox)";
    home_ = dir_ / "home";
    ASSERT_EQ(std::system(("mkdir -p '" + home_ + "' '" + (dir_ / "rt") + "' && chmod 700 '" + (dir_ / "rt") + "'").c_str()), 0);
    std::ofstream rc(home_ + "/.asoundrc");
    rc << "pcm.!default { type asym\n  playback.pcm { type file slave.pcm \"null\" file \"" << home_
       << "/out.raw\" format \"raw\" }\n  capture.pcm { type file slave.pcm \"null\" file \"/dev/null\" infile \""
       << home_ << "/in.raw\" format \"raw\" }\n}\n";
    std::ofstream(home_ + "/in.raw");
  }

  // Runs `body` (shell commands) under a virtual X server of 1280 x 1024,
  // with openbox when the parameter says so. In the body, $T is the tool,
  // `start` starts the program and sets $id to its main window once that
  // shows, `stop` ends it as the session's end would. Returns what the body
  // wrote to standard output.
  std::string Run(const std::string& body) {
    const std::string script = dir_ / "run.sh";
    {
      std::ofstream s(script);
      s << "cd '" << dir_.path() << "' || exit 90\n"
        << "export QT_QPA_PLATFORM=xcb HOME='" << home_ << "' XDG_RUNTIME_DIR='" << (dir_ / "rt") << "'\n"
        << "T='" << SPEKO_XTOOL << "'\n"
        << (GetParam() ? "openbox > openbox.log 2>&1 &\n$T wm || echo no window manager\n" : "")
        << "start() { '" << SPEKO_PATH << "' 2>> speko.err & pid=$!; id=$($T find Fourier 60); $T settled $id > /dev/null; }\n"
        << "stop() { kill -TERM $pid; wait $pid; echo status $?; }\n"
        << body << "\n";
    }
    const std::string out = dir_ / "out.txt";
    const std::string cmd = "'" + xvfb_ + "' " + testsupport::XvfbDisplayOptions() + " -s '-screen 0 1280x" + std::to_string(kScreenH) + "x24' sh '" + script +
                            "' > '" + out + "' 2> '" + (dir_ / "xvfb.log") + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << Slurp(dir_ / "xvfb.log");
    return Slurp(out);
  }

  // The value after "key " on the output's lines with that key, in order.
  static std::vector<std::string> Values(const std::string& out, const std::string& key) {
    std::vector<std::string> values;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(key + " ", 0) == 0) values.push_back(line.substr(key.size() + 1));
    }
    return values;
  }

  std::string Ini() const { return dir_ / "SPEKO.INI"; }

  TempDir dir_{"x11"};
  std::string xvfb_, home_;
};

TEST_P(X11Test, OuterSizeAndPlaceComeBackExactlyAtEveryStart) {
  // At the right of the screen, as a user would leave it.
  WriteProfile(Ini(), DefaultProfile({{"DisplayDelay", 200}}, SwpBytes(470, 300, 800, 640)));
  const std::string out = Run(
      "for i in 1 2 3; do start; echo outer $($T settled $id); stop; cp SPEKO.INI SPEKO.$i; done");
  const auto outers = Values(out, "outer");
  ASSERT_EQ(outers.size(), 3u) << out << Slurp(dir_ / "speko.err");
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i + 1);
    const Outer o = ParseOuter(outers[i]);
    EXPECT_EQ(o.x, 470);
    EXPECT_EQ(o.y, 300);
    EXPECT_EQ(o.w, 800);
    EXPECT_EQ(o.h, 640);
    const SWP s = SavedSwp(dir_ / ("SPEKO." + std::to_string(i + 1)));
    EXPECT_EQ(s.x, 470);
    EXPECT_EQ(s.y, 300);
    EXPECT_EQ(s.cx, 800);
    EXPECT_EQ(s.cy, 640);
  }
  EXPECT_EQ(Values(out, "status"), std::vector<std::string>(3, "0"));
}

TEST_P(X11Test, MaximisedComesBackMaximisedWithItsNormalSizeAndMinimisedComesBackNormal) {
  if (!GetParam()) GTEST_SKIP() << "maximising and minimising are the window manager's";
  WriteProfile(Ini(), DefaultProfile({{"DisplayDelay", 200}}, SwpBytes(200, 150, 800, 640)));
  const std::string out = Run(
      "start; $T maximise $id MAXIMIZED_VERT > /dev/null; stop; cp SPEKO.INI SPEKO.max\n"
      "start; echo restarted $($T state $id MAXIMIZED_VERT); echo restored $($T restore $id 'normal -')\n"
      "echo iconified $($T iconify $id iconic); stop; cp SPEKO.INI SPEKO.min\n"
      "start; echo again $($T settled $id); stop");
  const SWP max = SavedSwp(dir_ / "SPEKO.max");
  EXPECT_NE(max.fl & SWP_MAXIMIZE, 0u);
  EXPECT_EQ(max.cx, 800) << "the normal size is kept";
  EXPECT_EQ(max.cy, 640);
  ASSERT_EQ(Values(out, "restarted").size(), 1u) << out;
  EXPECT_EQ(ParseOuter(Values(out, "restarted")[0]).state, "maximised");
  const Outer restored = ParseOuter(Values(out, "restored").at(0));
  EXPECT_EQ(restored.state, "normal");
  EXPECT_EQ(restored.x, 200);
  EXPECT_EQ(restored.y, 150);
  EXPECT_EQ(restored.w, 800);
  EXPECT_EQ(restored.h, 640);
  EXPECT_EQ(ParseOuter(Values(out, "iconified").at(0)).state, "iconic");
  const SWP min = SavedSwp(dir_ / "SPEKO.min");
  EXPECT_NE(min.fl & SWP_MINIMIZE, 0u);
  const Outer again = ParseOuter(Values(out, "again").at(0));
  EXPECT_EQ(again.state, "normal") << "never restarted iconic";
  EXPECT_EQ(again.w, 800);
  EXPECT_EQ(again.h, 640);
  EXPECT_EQ(again.x, 200);
  EXPECT_EQ(again.y, 150);
}

TEST_P(X11Test, KeyboardReachesTheMainWindowAndItsMenuTitles) {
  if (void* xtest = dlopen("libXtst.so.6", RTLD_NOW)) {
    dlclose(xtest);
  } else {
    GTEST_SKIP() << "SKIPPED: the XTEST library libXtst.so.6 is missing (package libxtst6)";
  }
  // No profile: the notice comes first and is answered with Enter.
  const std::string level = Text(TextRow::LevelTitle);
  const bool german = SettingsRecord::Language == 0;
  const std::string title = german ? "Fast Fourier Transformation von 512 Abtastwerten"
                                   : "Fast Fourier Transformation of 512 Samples";
  // Every key is typed once the window it is meant for has the keyboard:
  // the notice's Return, and the menu keys once the main window has it back.
  const std::string out = Run(
      "'" SPEKO_PATH "' 2>> speko.err & pid=$!; id=$($T find Fourier 60); $T focus SPEKO 60 > /dev/null\n"
      "$T keys Return\n"
      "echo focus $($T focus '" + title + "')\n"
      "$T keys alt+a; sleep 0.5; echo first $($T find '" + level + "' 0.5 || echo none)\n"
      "$T keys alt+a Return; echo second $($T find '" + level + "' 10 || echo none)\n"
      "$T keys Escape; echo back $($T focus '" + title + "')\n"
      "$T keys F10 Return; echo f10 $($T find FFT 10 || echo none)\n"
      "$T keys Escape; sleep 0.5; stop");
  EXPECT_EQ(Values(out, "focus"), std::vector<std::string>{title}) << out;
  if (german) {
    // "~Abtastfrequenz" and "~Aussteuerung" share the A: the first press
    // chooses a title and opens nothing, the second moves on, Enter opens.
    EXPECT_EQ(Values(out, "first"), std::vector<std::string>{"none"});
    ASSERT_EQ(Values(out, "second").size(), 1u);
    EXPECT_NE(Values(out, "second")[0], "none") << "the Input Level dialog";
  }
  EXPECT_EQ(Values(out, "back"), std::vector<std::string>{title});
  ASSERT_EQ(Values(out, "f10").size(), 1u);
  EXPECT_NE(Values(out, "f10")[0], "none") << "F10 then Enter opens the first title's dialog";
}

TEST_P(X11Test, ADialogOpensOverItsMainWindowOnTheScreenAndIsMinimisedAlone) {
  // The main window at the right edge of the screen, low down.
  WriteProfile(Ini(), DefaultProfile({{"DisplayDelay", 200}}, SwpBytes(760, 20, 500, 400)));
  const std::string out = Run(
      "start; echo main $($T settled $id); $T keys alt+f; d=$($T find FFT 10); echo dialog $($T settled $d)\n"
      "$T props $d | sed 's/^/prop /'\n"
      "$T iconify $d; sleep 0.5; echo main-after $($T settled $id); echo dialog-after $($T settled $d)\n"
      "$T keys Escape; sleep 0.5; stop");
  ASSERT_EQ(Values(out, "dialog").size(), 1u) << out;
  const Outer main = ParseOuter(Values(out, "main").at(0));
  const Outer dialog = ParseOuter(Values(out, "dialog")[0]);
  // Over the main frame: inside it, and wholly on the screen.
  EXPECT_GE(dialog.x, main.x);
  EXPECT_LE(dialog.x + dialog.w, std::max(main.x + main.w, 1280));
  EXPECT_GE(dialog.y, main.y);
  EXPECT_LE(dialog.y + dialog.h, main.y + main.h);
  EXPECT_GE(dialog.x, 0);
  EXPECT_LE(dialog.x + dialog.w, 1280);
  EXPECT_GE(dialog.y, 0);
  const std::string mainTitle = SettingsRecord::Language == 0 ? "Fast Fourier Transformation von 512 Abtastwerten"
                                                              : "Fast Fourier Transformation of 512 Samples";
  EXPECT_EQ(Values(out, "prop transient-for"), std::vector<std::string>{mainTitle});
  if (GetParam()) {
    const std::string allowed = Values(out, "prop allowed").at(0);
    EXPECT_EQ(allowed.find("MAXIMIZE"), std::string::npos) << allowed;
    EXPECT_EQ(ParseOuter(Values(out, "main-after").at(0)).state, "normal");
    EXPECT_EQ(ParseOuter(Values(out, "dialog-after").at(0)).state, "normal");
  }
}

// A second start finds the first running: it ends at once with status 0,
// and the first comes back from the task bar (with a window manager) and
// takes the keyboard, which was elsewhere.
TEST_P(X11Test, ASecondStartBringsTheRunningCopyToTheFront) {
  WriteProfile(Ini(), DefaultProfile({{"DisplayDelay", 200}}));
  const std::string out = Run(
      "start\n" +
      std::string(GetParam() ? "$T iconify $id iconic > /dev/null; echo before $($T settled $id)\n" : "") +
      "$T blur; sleep 0.3; echo unfocused $($T focus)\n"
      "'" SPEKO_PATH "' 2>> speko.err; echo second $?\n"
      "n=0; while [ \"$($T focus)\" = - ] && [ $n -lt 100 ]; do sleep 0.1; n=$((n+1)); done\n"
      "echo after $($T settled $id); echo focus $($T focus)\n"
      "stop");
  const std::string title = SettingsRecord::Language == 0 ? "Fast Fourier Transformation von 512 Abtastwerten"
                                                          : "Fast Fourier Transformation of 512 Samples";
  ASSERT_EQ(Values(out, "unfocused").size(), 1u) << out;
  EXPECT_NE(Values(out, "unfocused")[0], title) << out;
  if (GetParam()) {
    ASSERT_EQ(Values(out, "before").size(), 1u) << out;
    EXPECT_EQ(ParseOuter(Values(out, "before")[0]).state, "iconic") << out;
  }
  EXPECT_EQ(Values(out, "second"), std::vector<std::string>{"0"}) << out;
  ASSERT_EQ(Values(out, "after").size(), 1u) << out;
  EXPECT_EQ(ParseOuter(Values(out, "after")[0]).state, "normal") << out;
  EXPECT_EQ(Values(out, "focus"), std::vector<std::string>{title}) << out;
  EXPECT_EQ(Values(out, "status"), std::vector<std::string>{"0"}) << out;
  EXPECT_EQ(Slurp(dir_ / "speko.err").find("SPEKO"), std::string::npos) << "the second start says nothing";
}

// The save dialog takes the keyboard when it opens, and closed with Escape
// gives it back to the main window, whose Alt+letters then work, with or
// without a window manager.
TEST_P(X11Test, TheKeyboardComesBackAfterTheSaveDialog) {
  if (void* xtest = dlopen("libXtst.so.6", RTLD_NOW)) {
    dlclose(xtest);
  } else {
    GTEST_SKIP() << "SKIPPED: the XTEST library libXtst.so.6 is missing (package libxtst6)";
  }
  WriteProfile(Ini(), DefaultProfile({{"DisplayDelay", 200}}));
  const std::string out = Run(
      "start; $T keys ctrl+shift+s; echo dialog $($T find '" + std::string(Text(TextRow::SaveSpectrumTitle)) +
      "' 10 || echo none)\n"
      "sleep 0.5; echo open $($T focus); $T keys Escape; sleep 1; echo back $($T focus)\n"
      "$T keys alt+f; echo fft $($T find FFT 10 || echo none)\n"
      "$T keys Escape; sleep 0.5\n"
      // The program's end (SIGTERM) while the dialog is open ends both.
      "$T keys ctrl+shift+s; $T find '" + std::string(Text(TextRow::SaveSpectrumTitle)) + "' 10 > /dev/null; stop");
  const std::string title = SettingsRecord::Language == 0 ? "Fast Fourier Transformation von 512 Abtastwerten"
                                                          : "Fast Fourier Transformation of 512 Samples";
  ASSERT_EQ(Values(out, "dialog").size(), 1u) << out;
  EXPECT_NE(Values(out, "dialog")[0], "none") << out;
  EXPECT_EQ(Values(out, "open"), std::vector<std::string>{Text(TextRow::SaveSpectrumTitle)}) << out;
  EXPECT_EQ(Values(out, "back"), std::vector<std::string>{title}) << out;
  ASSERT_EQ(Values(out, "fft").size(), 1u) << out;
  EXPECT_NE(Values(out, "fft")[0], "none") << "Alt+F opens the FFT dialog";
  EXPECT_EQ(Values(out, "status"), std::vector<std::string>{"0"}) << out;
}

INSTANTIATE_TEST_SUITE_P(WindowManager, X11Test, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Openbox" : "None");
                         });

}  // namespace
}  // namespace progtest
