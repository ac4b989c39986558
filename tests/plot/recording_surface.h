// A PlotSurface that turns the plot's operations into the elements they draw
// (lines, boxes, texts, fills), each with the colour and line type in force
// and the position it started from, so tests can compare geometry and
// attributes without a window system.
#pragma once
#include <cstdint>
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

  std::vector<Drawn> items;
  int32_t colour = kUnset;
  int32_t lineType = kUnset;
  int32_t cx = kUnset, cy = kUnset;
  int attributeCalls = 0;
};
