// The plot's drawing surface on a presentation space of the window system.
#pragma once
#include "display/plot.h"
#include "platform/types.h"

class GpiSurface final : public PlotSurface {
 public:
  explicit GpiSurface(HPS hps) : hps_(hps) {}

  void FillRect(const PlotRect& rect, int32_t colour) override;
  void SetColor(int32_t colour) override;
  void SetLineType(int32_t lineType) override;
  void MoveTo(int32_t x, int32_t y) override;
  void LineTo(int32_t x, int32_t y) override;
  void BoxOutline(int32_t x, int32_t y) override;
  void TextAt(int32_t x, int32_t y, int32_t count, const char* text) override;

 private:
  HPS hps_;
};
