// Colours and text: the default colour table, the default font, and the
// texts' layouts, painter and pens.
#include <QFontMetrics>
#include <QTextLayout>
#include <QThreadStorage>

#include "win/paint_internal.h"

namespace plat {

Surface::Surface() : text(std::make_unique<TextCache>()) {}
// The painter goes before the image it paints on.
Surface::~Surface() { text.reset(); }

void EndTextPainter(Surface& s) { s.text->painter.reset(); }

bool ColourOf(LONG index, QRgb* rgb) {
  static const QRgb kTable[16] = {
      qRgb(255, 255, 255),  // CLR_BACKGROUND
      qRgb(0, 0, 255),      // CLR_BLUE
      qRgb(255, 0, 0),      // CLR_RED
      qRgb(255, 0, 255),    // CLR_PINK
      qRgb(0, 255, 0),      // CLR_GREEN
      qRgb(0, 255, 255),    // CLR_CYAN
      qRgb(255, 255, 0),    // CLR_YELLOW
      qRgb(0, 0, 0),        // CLR_NEUTRAL
      qRgb(128, 128, 128),  // CLR_DARKGRAY
      qRgb(0, 0, 128),      // CLR_DARKBLUE
      qRgb(128, 0, 0),      // CLR_DARKRED
      qRgb(128, 0, 128),    // CLR_DARKPINK
      qRgb(0, 128, 0),      // CLR_DARKGREEN
      qRgb(0, 128, 128),    // CLR_DARKCYAN
      qRgb(128, 128, 0),    // CLR_BROWN
      qRgb(204, 204, 204),  // CLR_PALEGRAY
  };
  if (index == CLR_BLACK) {
    *rgb = qRgb(0, 0, 0);
  } else if (index == CLR_WHITE) {
    *rgb = qRgb(255, 255, 255);
  } else if (index >= 0 && index < 16) {
    *rgb = kTable[index];
  } else {
    return false;
  }
  return true;
}

QFont DefaultFont(bool smooth) {
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(10);
  font.setStyleStrategy(smooth ? QFont::PreferAntialias : QFont::NoAntialias);
  return font;
}


const TextLayouts::Layout& LayoutOf(Surface& s, std::string_view utf8, bool smooth) {
  static QThreadStorage<TextLayouts*> perThread;
  if (!perThread.hasLocalData()) perThread.setLocalData(new TextLayouts);
  TextLayouts& cache = *perThread.localData();
  for (const TextLayouts::Layout& l : cache.layouts) {
    if (l.smooth == smooth && l.text == utf8) return l;
  }
  if (cache.layouts.size() >= TextLayouts::kMaxLayouts) cache.layouts.clear();
  TextLayouts::Layout l;
  l.text.assign(utf8);
  l.smooth = smooth;
  const QString str = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  const QFont font = DefaultFont(smooth);
  if (!str.isEmpty()) {
    // Shaped for the image, as a painter on it would shape the text.
    QTextLayout shaper(str, font, s.image.isNull() ? nullptr : &s.image);
    shaper.beginLayout();
    QTextLine line = shaper.createLine();
    shaper.endLayout();
    if (line.isValid()) {
      const qreal ascent = line.ascent();
      for (QGlyphRun run : shaper.glyphRuns()) {
        QList<QPointF> positions = run.positions();
        for (QPointF& p : positions) p.ry() -= ascent;
        run.setPositions(positions);
        l.runs.push_back(run);
      }
    }
  }
  const QFontMetrics metrics(font);
  l.advance = metrics.horizontalAdvance(str);
  // The glyphs' boxes and the font's line box, with a margin for smoothing.
  QRectF ink(0, -metrics.ascent(), l.advance, metrics.height());
  for (const QGlyphRun& run : l.runs) ink |= run.boundingRect();
  l.ink = ink.toAlignedRect().adjusted(-2, -2, 2, 2);
  cache.layouts.push_back(std::move(l));
  return cache.layouts.back();
}

QPainter& TextPainter(Surface& s, bool smooth) {
  TextCache& t = *s.text;
  if (!t.painter) {
    t.painter = std::make_unique<QPainter>(&s.image);
    t.painterSmooth = !smooth;
  }
  if (t.painterSmooth != smooth) {
    t.painter->setRenderHint(QPainter::TextAntialiasing, smooth);
    t.painter->setRenderHint(QPainter::Antialiasing, false);
    t.painterSmooth = smooth;
  }
  return *t.painter;
}

const QPen& PenOf(TextCache& t, QRgb rgb) {
  for (const auto& [colour, pen] : t.pens) {
    if (colour == rgb) return pen;
  }
  t.pens.emplace_back(rgb, QPen(QColor(rgb)));
  return t.pens.back().second;
}

}  // namespace plat
