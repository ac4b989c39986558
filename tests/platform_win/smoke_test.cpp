// Smoke test on a real (virtual) X display: the demo program opens its window,
// a screenshot shows the pale-gray client with its pink frame, and SIGTERM
// closes the program cleanly.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "support/test_support.h"

namespace {

using testsupport::Executable;
using testsupport::FindInPath;
using testsupport::Slurp;



TEST(Smoke, DemoShowsItsPictureUnderXvfbAndClosesOnSigterm) {
  const std::string xvfb = FindInPath("xvfb-run");
  if (xvfb.empty()) GTEST_SKIP() << "SKIPPED: xvfb-run is not installed (package xvfb)";
  if (!Executable("/usr/bin/import") || !Executable("/usr/bin/convert")) {
    GTEST_SKIP() << "SKIPPED: /usr/bin/import or /usr/bin/convert is missing (package imagemagick)";
  }
  const std::string dir = std::string(SPEKO_SMOKE_DIR) + "/smoke";
  ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);

  // Screenshots until one shows both colours (at most a minute), then the
  // demo is asked to end as by the session's end.
  const std::string script = dir + "/run.sh";
  {
    std::ofstream s(script);
    s << "cd '" << dir << "' || exit 90\n"
      << "export QT_QPA_PLATFORM=xcb\n"
      << "'" << SPEKO_DEMO_PATH << "' ready > demo.out 2> demo.err &\n"
      << "pid=$!\n"
      << "i=0; while [ ! -e ready ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
      << "[ -e ready ] || echo 'never ready' > failure\n"
      << "i=0; while [ $i -lt 120 ]; do\n"
      << "  /usr/bin/import -window root shot.png\n"
      << "  h=$(/usr/bin/convert shot.png -format %c histogram:info:- 2>/dev/null)\n"
      << "  case \"$h\" in *'#FF00FF'*) case \"$h\" in *'#CCCCCC'*) break;; esac;; esac\n"
      << "  sleep 0.5; i=$((i+1))\n"
      << "done\n"
      << "kill -TERM $pid\n"
      << "wait $pid; echo $? > demo.status\n";
  }
  const std::string cmd = "'" + xvfb + "' " + testsupport::XvfbDisplayOptions() + " -s '-screen 0 1024x768x24' sh '" + script + "' > '" + dir +
                          "/xvfb.log' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << Slurp(dir + "/xvfb.log");
  EXPECT_EQ(Slurp(dir + "/failure"), "");
  EXPECT_EQ(Slurp(dir + "/demo.status"), "0\n") << Slurp(dir + "/demo.err");
  EXPECT_EQ(Slurp(dir + "/demo.out"), "demo closed\n");

  QImage shot(QString::fromStdString(dir + "/shot.png"));
  ASSERT_FALSE(shot.isNull());
  int pink = 0, gray = 0, blue = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      const QRgb c = shot.pixel(x, y) & 0xFFFFFFu;
      pink += c == 0xFF00FFu;
      gray += c == 0xCCCCCCu;
      blue += c == 0x0000FFu;
    }
  }
  EXPECT_GT(gray, 10000) << "the pale-gray client";
  EXPECT_GT(pink, 1000) << "the pink box and dotted lines";
  EXPECT_GT(blue, 1000) << "the blue vertical lines";
}

}  // namespace
