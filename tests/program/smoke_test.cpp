// Smoke test on a real (virtual) X display: the built program, with a
// prepared profile and the file plugin as its sound device, shows its window
// with the plot, and SIGTERM ends it with status 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "program/program_support.h"

#include "support/test_support.h"

namespace progtest {
namespace {

using testsupport::Executable;
using testsupport::FindInPath;
using testsupport::Slurp;



TEST(ProgramSmoke, ShowsItsWindowUnderXvfbAndEndsOnSigterm) {
  const std::string xvfb = FindInPath("xvfb-run");
  if (xvfb.empty()) GTEST_SKIP() << "SKIPPED: xvfb-run is not installed (package xvfb)";
  if (!Executable("/usr/bin/import") || !Executable("/usr/bin/convert")) {
    GTEST_SKIP() << "SKIPPED: /usr/bin/import or /usr/bin/convert is missing (package imagemagick)";
  }
  TempDir dir("smoke");
  TempDir runtime("runtime");
  const std::string home = dir / "home";
  ASSERT_EQ(std::system(("mkdir -p '" + home + "' && chmod 700 '" + runtime.path() + "'").c_str()), 0);
  {
    std::ofstream rc(home + "/.asoundrc");
    rc << "pcm.!default { type asym\n  playback.pcm { type file slave.pcm \"null\" file \"" << home
       << "/out.raw\" format \"raw\" }\n  capture.pcm { type file slave.pcm \"null\" file \"/dev/null\" infile \""
       << home << "/in.raw\" format \"raw\" }\n}\n";
    std::ofstream(home + "/in.raw");
  }
  // 800 x 500 in the middle of a 1024 x 768 screen, logarithmic axis.
  WriteProfile(dir / "SPEKO.INI", DefaultProfile({{"DisplayDelay", 200}, {"Log", 1}}, SwpBytes(112, 134, 800, 500)));

  // Screenshots until one shows the client's colours (at most a minute),
  // then the program is asked to end as by the session's end.
  const std::string script = dir / "run.sh";
  {
    std::ofstream s(script);
    s << "cd '" << dir.path() << "' || exit 90\n"
      << "export QT_QPA_PLATFORM=xcb HOME='" << home << "' XDG_RUNTIME_DIR='" << runtime.path() << "'\n"
      << "'" << SPEKO_PATH << "' > speko.out 2> speko.err &\n"
      << "pid=$!\n"
      << "i=0; found=no; while [ $i -lt 120 ]; do\n"
      << "  /usr/bin/import -window root shot.png 2>/dev/null\n"
      << "  h=$(/usr/bin/convert shot.png -format %c histogram:info:- 2>/dev/null)\n"
      << "  case \"$h\" in *'#FF00FF'*) case \"$h\" in *'#CCCCCC'*) case \"$h\" in *'#0000FF'*) found=yes; break;; "
         "esac;; esac;; esac\n"
      << "  sleep 0.5; i=$((i+1))\n"
      << "done\n"
      << "echo $found > found\n"
      << "kill -TERM $pid\n"
      << "wait $pid; echo $? > speko.status\n";
  }
  const std::string cmd = "'" + xvfb + "' " + testsupport::XvfbDisplayOptions() + " -s '-screen 0 1024x768x24' sh '" + script + "' > '" + (dir / "xvfb.log") +
                          "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << Slurp(dir / "xvfb.log");
  EXPECT_EQ(Slurp(dir / "found"), "yes\n");
  EXPECT_EQ(Slurp(dir / "speko.status"), "0\n") << Slurp(dir / "speko.err");
  EXPECT_EQ(KeysOf(ReadProfile(dir / "SPEKO.INI")), kProfileKeys);

  QImage shot(QString::fromStdString(dir / "shot.png"));
  ASSERT_FALSE(shot.isNull());
  int pink = 0, gray = 0, blue = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      const QRgb c = shot.pixel(x, y) & 0xFFFFFFu;
      pink += c == kPink;
      gray += c == kPaleGray;
      blue += c == kBlue;
    }
  }
  EXPECT_GT(gray, 200000) << "the pale-gray client of an 800 x 500 window";
  EXPECT_GT(pink, 2000) << "the pink frame and dotted lines";
  EXPECT_GT(blue, 500) << "the blue spectrum lines";
  // The window stands where the profile put it: the plot's lower-right
  // corner at (W - 10, 49) of a client whose lower left is the frame's, 134
  // pixels above the screen's bottom and 112 from its left.
  EXPECT_EQ(shot.pixel(112 + 800 - 10, 767 - 134 - 49) & 0xFFFFFFu, kPink);
  EXPECT_EQ(shot.pixel(112 + 800 - 9, 767 - 134 - 50) & 0xFFFFFFu, kPaleGray);
}

}  // namespace
}  // namespace progtest
