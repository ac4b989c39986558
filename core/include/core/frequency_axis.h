// The frequency axis of a picture: where each bin stands along it, which
// bins each of its columns shows, and the places and texts of its labels.
// The plot, the readout under the pointer, the spectrogram's rows and
// speko-analyse's pictures all take their mapping from here, so the same
// bin stands in the same column in all of them.
//
// An axis has `columns` columns, 0 at the low end; column c covers the
// positions [c, c+1). Two scales:
// - linear (the designed one): frequency f at position
//   columns * (f - low) / (high - low). Bin k's line stands in the one
//   column floor of its position, computed in integers: over the whole
//   range that is (columns * k) div (N/2), so several bins share a column
//   when there are more of them than columns and columns between lines stay
//   empty when there are fewer. Bin k's band reaches from its line to the
//   next bin's.
// - logarithmic: f at columns * log10(f / low) / log10(high / low), from a
//   lowest frequency, the first bin above 0 Hz or 20 Hz, whichever is
//   higher, to the top of the range. Bin k's band reaches from (k - 1/2) to
//   (k + 1/2) bins' frequency; its line fills every column its band
//   touches, so a bin wider than a column is drawn as wide as its band and
//   a column of many bins shows the largest of them.
// The range is the whole of 0 Hz to half the rate, or a part of it (the
// zoom, FrequencyView's low and high), clamped to the rate's half.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

// A half-open range [first, last) of frames or bins.
struct Span {
  uint64_t first = 0;
  uint64_t last = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

enum FrequencyScale : uint32_t {
  kScaleLinear = 0,
  kScaleLog = 1,
};

// The scale and the range asked for (Settings.LogFrequency,
// Settings.FrequencyLow and FrequencyHigh): in Hz, high 0 for up to half
// the rate; low 0 and high 0 are the whole range.
struct FrequencyView {
  uint32_t scale = kScaleLinear;
  uint32_t low = 0, high = 0;
  friend bool operator==(const FrequencyView&, const FrequencyView&) = default;
};

// The range of `view` at sample rate fa as it is shown: a high of 0 or at
// or above fa/2 becomes 0 (up to the half), and a range with nothing left
// between low and the half becomes the whole range. The scale is kept
// when it is one of the scales, else linear.
FrequencyView ClampedView(const FrequencyView& view, uint32_t fa);

// A half-open run [first, last) of columns.
struct ColumnSpan {
  int32_t first = 0, last = 0;
  bool Empty() const { return last <= first; }
  friend bool operator==(const ColumnSpan&, const ColumnSpan&) = default;
};

// A line of the grid at a frequency, with its label or none. The plot draws
// the line at x = trunc(place + 49.0) and the label's `count` characters
// ending there.
struct AxisMark {
  double hz = 0.0;
  double place = 0.0;  // position along the axis: columns * the fraction of the range
  int32_t count = 0;   // characters of the label, 0: a line without one
  char text[8] = {};
};

// Label widths: the characters' advance in the plot's font, and the least
// space kept between two labels.
inline constexpr int32_t kLabelCharWidth = 6;
inline constexpr int32_t kLabelGap = 6;
// The most marks an axis makes.
inline constexpr size_t kMaxMarks = 48;

class FrequencyAxis {
 public:
  FrequencyAxis() = default;
  // The axis for a picture `columns` wide of frames of N samples at fa Hz.
  FrequencyAxis(const FrequencyView& view, int32_t columns, uint32_t n, uint32_t fa);

  FrequencyView View() const { return view_; }
  int32_t Columns() const { return columns_; }
  uint32_t Bins() const { return bins_; }
  bool Logarithmic() const { return view_.scale == kScaleLog; }
  // The range shown, in Hz.
  double LowHz() const { return low_; }
  double HighHz() const { return high_; }
  // The whole linear range: the designed kilohertz scale.
  bool WholeLinear() const { return !Logarithmic() && view_.low == 0 && view_.high == 0; }

  // The columns the plot fills for bin k: one on the linear axis, its
  // band's on the logarithmic one; empty for a bin outside the range.
  ColumnSpan LineOf(uint32_t bin) const;
  // The columns of bin k's band (the cells that show it), within the axis.
  ColumnSpan BandOf(uint32_t bin) const;
  // The bins column c shows as cells: those whose band holds it (on the
  // linear axis the bins whose line stands there, or the one whose band
  // reaches over it). Empty outside the axis.
  Span BinsOf(int32_t column) const;

  // Walks the columns from low to high: visit(column, largest) for every
  // column some bin's band reaches over, with the largest of those bins'
  // values (a NaN never the largest; -infinity when all are NaN).
  template <typename Visit>
  void EachColumn(const float* values, Visit&& visit) const;

  // The frequency at a position along the axis, and the position of one.
  double FrequencyAt(double position) const;
  double PlaceOf(double hz) const;

  // The grid's lines and labels from low to high, at most kMaxMarks; the
  // labels never overlap. Returns how many were written.
  size_t Marks(AxisMark* out) const;
  // The caption of the frequency axis ("Freq/kHz" or "Freq/Hz").
  const char* Caption() const;

 private:
  // Logarithmic: the columns on either side of the bins' lower band edges,
  // for bins taken from low to high: floor and ceil of each edge's position
  // (LowerEdge), both clamped to [0, columns]. Instead of a logarithm per
  // edge it walks the columns' own edges, the frequencies at positions 0,
  // 1, 2 ... (each the one before times the ratio of one column), and
  // takes an edge's logarithm only where it lies so close to one of them
  // that their rounding could decide the side: every result is the one
  // the logarithm gives.
  class EdgeWalk {
   public:
    explicit EdgeWalk(const FrequencyAxis& axis);
    struct Sides {
      int32_t below, above;
    };
    Sides Next(uint32_t bin);

   private:
    const FrequencyAxis& axis_;
    double step_ = 1.0;    // the frequency ratio of one column
    double next_ = 0.0;    // the frequency at position passed_ + 1
    int32_t passed_ = -1;  // the last column edge known to lie below the bin edges
  };

  // Linear: the line's column of bin k (any k, also outside the range).
  int64_t LinearColumn(int64_t bin) const;
  // Logarithmic: the position of bin k's lower band edge.
  double LowerEdge(uint32_t bin) const;
  // The columns between two positions of band edges, within the axis.
  ColumnSpan Between(double lower, double upper) const;
  // A zoomed linear range: the step of its grid lines in Hz.
  uint32_t LinearStep() const;
  size_t LinearMarks(AxisMark* out) const;
  size_t LogMarks(AxisMark* out) const;

  FrequencyView view_{};
  int32_t columns_ = 0;
  uint32_t n_ = 0, fa_ = 0, bins_ = 0;
  double low_ = 0.0, high_ = 0.0;
  // Linear, in half hertz, exact: low2_ = 2 low, high2_ = 2 high.
  int64_t low2_ = 0, high2_ = 0;
  // Logarithmic: log10(low) and columns per decade.
  double logLow_ = 0.0, perDecade_ = 0.0;
};

inline FrequencyAxis::EdgeWalk::EdgeWalk(const FrequencyAxis& axis)
    : axis_(axis), step_(axis.Logarithmic() ? std::pow(10.0, 1.0 / axis.perDecade_) : 1.0), next_(axis.low_) {}

inline FrequencyAxis::EdgeWalk::Sides FrequencyAxis::EdgeWalk::Next(uint32_t bin) {
  const int32_t columns = axis_.columns_;
  if (bin == 0) return {0, 0};
  if (bin >= axis_.bins_) return {columns, columns};
  // The column edges come from repeated products, each adding some 1e-16
  // to the ratio's error, so even across the widest plot (32767 columns)
  // they stay within about 1e-11 of the exact ones; the logarithm's own
  // rounding moves a position by far less. A band edge further than kNear
  // from a column edge, as a ratio, lies on the side the comparison says.
  constexpr double kNear = 1e-9;
  const double hz = (static_cast<double>(bin) - 0.5) * static_cast<double>(axis_.fa_) / static_cast<double>(axis_.n_);
  while (passed_ < columns && hz >= next_ * (1.0 + kNear)) {
    ++passed_;
    next_ *= step_;
  }
  if (passed_ == columns) return {columns, columns};
  if (hz < next_ * (1.0 - kNear)) {
    if (passed_ < 0) return {0, 0};
    return {passed_, passed_ + 1};
  }
  const double at = axis_.PlaceOf(hz);
  const double top = static_cast<double>(columns);
  return {static_cast<int32_t>(std::clamp(std::floor(at), 0.0, top)),
          static_cast<int32_t>(std::clamp(std::ceil(at), 0.0, top))};
}

template <typename Visit>
void FrequencyAxis::EachColumn(const float* values, Visit&& visit) const {
  if (columns_ <= 0 || bins_ == 0) return;
  const uint64_t first = BinsOf(0).first, last = BinsOf(columns_ - 1).last;
  int32_t column = -1;
  float largest = 0.0f;
  // Each edge once: a bin's upper edge is the next one's lower.
  EdgeWalk edges(*this);
  EdgeWalk::Sides upper = Logarithmic() ? edges.Next(static_cast<uint32_t>(first)) : EdgeWalk::Sides{};
  for (uint64_t k = first; k < last; ++k) {
    ColumnSpan band;
    if (Logarithmic()) {
      const EdgeWalk::Sides lower = upper;
      upper = edges.Next(static_cast<uint32_t>(k + 1));
      band = {lower.below, upper.above};
    } else {
      band = BandOf(static_cast<uint32_t>(k));
    }
    const float v = values[k];
    for (int32_t c = band.first; c < band.last; ++c) {
      if (c != column) {
        if (column >= 0) visit(column, largest);
        column = c;
        largest = -std::numeric_limits<float>::infinity();
      }
      if (v > largest) largest = v;
    }
  }
  if (column >= 0) visit(column, largest);
}
