// A PlotSurface that turns the plot's operations into the elements they draw
// (lines, boxes, texts, fills), each with the colour and line type in force
// and the position it started from, so tests can compare geometry and
// attributes without a window system.
#pragma once
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "display/plot.h"

struct Drawn {
  enum Kind { Line, Box, Text, Fill } kind;
  int32_t x0, y0, x1, y1;  // line/box: from, to; text: start of baseline in x0, y0
  int32_t colour;
  int32_t lineType;
  std::string text;        // the `count` characters passed
  bool operator==(const Drawn&) const = default;
};

class RecordingSurface : public PlotSurface {
 public:
  // Attributes start unknown: a plot step that draws before setting them
  // shows up with these values.
  static constexpr int32_t kUnset = -1000;

  void FillRect(const PlotRect& r, int32_t colour) override {
    items.push_back({Drawn::Fill, r.xLeft, r.yBottom, r.xRight, r.yTop, colour, kUnset, {}});
  }
  void SetColor(int32_t c) override { colour = c; ++attributeCalls; }
  void SetLineType(int32_t t) override { lineType = t; ++attributeCalls; }
  void MoveTo(int32_t x, int32_t y) override { cx = x; cy = y; }
  void LineTo(int32_t x, int32_t y) override {
    items.push_back({Drawn::Line, cx, cy, x, y, colour, lineType, {}});
    cx = x;
    cy = y;
  }
  void BoxOutline(int32_t x, int32_t y) override {
    items.push_back({Drawn::Box, cx, cy, x, y, colour, lineType, {}});
  }
  void TextAt(int32_t x, int32_t y, int32_t count, const char* text) override {
    items.push_back({Drawn::Text, x, y, x, y, colour, kUnset, std::string(text, static_cast<size_t>(count))});
  }

  std::vector<Drawn> Of(Drawn::Kind kind) const {
    std::vector<Drawn> out;
    for (const Drawn& d : items)
      if (d.kind == kind) out.push_back(d);
    return out;
  }

  // What the vertical lines and the fills in `colour` set, column by column
  // from the left: each client column with the lowest and the highest row
  // set in it. A line sets both its ends, a fill its columns x0..x1-1 and
  // rows y0..y1-1, as the window system's fill does.
  struct Column {
    int32_t x, low, high;
    bool operator==(const Column&) const = default;
  };
  std::vector<Column> ColumnsIn(int32_t colour) const {
    std::map<int32_t, Column> at;
    auto set = [&](int32_t x, int32_t low, int32_t high) {
      auto [it, added] = at.try_emplace(x, Column{x, low, high});
      if (!added) {
        it->second.low = std::min(it->second.low, low);
        it->second.high = std::max(it->second.high, high);
      }
    };
    for (const Drawn& d : items) {
      if (d.colour != colour) continue;
      if (d.kind == Drawn::Line && d.x0 == d.x1) set(d.x0, std::min(d.y0, d.y1), std::max(d.y0, d.y1));
      if (d.kind == Drawn::Fill && d.y1 > d.y0)
        for (int32_t x = d.x0; x < d.x1; ++x) set(x, d.y0, d.y1 - 1);
    }
    std::vector<Column> out;
    for (const auto& [x, c] : at) out.push_back(c);
    return out;
  }

  std::vector<Drawn> items;
  int32_t colour = kUnset;
  int32_t lineType = kUnset;
  int32_t cx = kUnset, cy = kUnset;
  int attributeCalls = 0;
};
