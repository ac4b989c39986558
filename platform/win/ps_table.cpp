// Presentation spaces and surfaces: the tables that reach them by handle
// from every thread, and the images of client windows.
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "win/paint_internal.h"

namespace plat {

namespace {

constexpr QRgb kPaleGray = qRgb(204, 204, 204);

// A drawing gets and releases a space every time; the tables keep their
// storage and a released space is reused, so that this allocates nothing
// once the program runs.
struct Tables {
  std::mutex lock;
  std::unordered_map<HWND, std::shared_ptr<Surface>> surfaces;
  struct Slot {
    HPS hps = NULLHANDLE;  // NULLHANDLE: free
    std::shared_ptr<PresentationSpace> ps;
  };
  std::vector<Slot> spaces;  // the open spaces, a handful at most
  // Released spaces that nothing refers to any more.
  std::vector<std::shared_ptr<PresentationSpace>> spare;
  static constexpr size_t kMaxSpare = 4;
  HPS next = 1;

  Slot* Find(HPS hps) {
    if (hps == NULLHANDLE) return nullptr;
    for (Slot& slot : spaces) {
      if (slot.hps == hps) return &slot;
    }
    return nullptr;
  }
};

Tables& T() {
  static Tables t;
  return t;
}

// The space of a handle, or null. A plot makes thousands of calls with one
// handle, so the last space a thread used is kept at hand; it stays alive
// while kept, and a released one is never returned.
thread_local HPS t_cachedHps = NULLHANDLE;
thread_local std::shared_ptr<PresentationSpace> t_cached;

}  // namespace

PresentationSpace* FindPs(HPS hps) {
  if (hps != NULLHANDLE && hps == t_cachedHps && t_cached && !t_cached->released.load(std::memory_order_acquire)) {
    return t_cached.get();
  }
  Tables& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  Tables::Slot* slot = t.Find(hps);
  if (slot == nullptr) {
    t_cached.reset();
    t_cachedHps = NULLHANDLE;
    return nullptr;
  }
  t_cached = slot->ps;
  t_cachedHps = hps;
  return t_cached.get();
}

HPS OpenPs(std::shared_ptr<Surface> surface) {
  Tables& t = T();
  std::shared_ptr<PresentationSpace> ps;
  {
    std::lock_guard<std::mutex> g(t.lock);
    if (!t.spare.empty()) {
      ps = std::move(t.spare.back());
      t.spare.pop_back();
    }
  }
  if (ps) {
    ps->Reset();
  } else {
    ps = std::make_shared<PresentationSpace>();
  }
  ps->surface = std::move(surface);
  std::lock_guard<std::mutex> g(t.lock);
  HPS h;
  do {
    h = t.next++;
    if (t.next == 0) t.next = 1;
  } while (t.Find(h) != nullptr);
  Tables::Slot* free = nullptr;
  for (Tables::Slot& slot : t.spaces) {
    if (slot.hps == NULLHANDLE) {
      free = &slot;
      break;
    }
  }
  if (free == nullptr) free = &t.spaces.emplace_back();
  free->hps = h;
  free->ps = std::move(ps);
  return h;
}

std::shared_ptr<PresentationSpace> ClosePs(HPS hps) {
  std::shared_ptr<PresentationSpace> ps;
  Tables& t = T();
  {
    std::lock_guard<std::mutex> g(t.lock);
    Tables::Slot* slot = t.Find(hps);
    if (slot == nullptr) return nullptr;
    ps = std::move(slot->ps);
    slot->hps = NULLHANDLE;
  }
  ps->released.store(true, std::memory_order_release);
  if (t_cachedHps == hps) {
    t_cached.reset();
    t_cachedHps = NULLHANDLE;
  }
  return ps;
}

void RecyclePs(std::shared_ptr<PresentationSpace> ps) {
  // Kept for the next space only when no thread refers to it any more: the
  // slot is gone, so no new reference can appear.
  Tables& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  if (ps.use_count() == 1 && t.spare.size() < Tables::kMaxSpare) {
    ps->Reset();
    t.spare.push_back(std::move(ps));
  }
}

void SurfacesAsking(std::vector<std::shared_ptr<Surface>>& out) {
  out.clear();
  Tables& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  for (const auto& [hwnd, surface] : t.surfaces) {
    if (surface->screenAsk.load() != 0) out.push_back(surface);
  }
}

qsizetype ImageRowBytes(int deviceWidth) {
  constexpr qsizetype kCacheLine = 64;
  const qsizetype lines = (static_cast<qsizetype>(std::max(0, deviceWidth)) * 4 + kCacheLine - 1) / kCacheLine;
  return (lines | 1) * kCacheLine;
}

QImage NewImage(int width, int height, qreal dpr) {
  int dw = std::max(0, static_cast<int>(std::lround(width * dpr)));
  int dh = std::max(0, static_cast<int>(std::lround(height * dpr)));
  QImage image;
  if (dw > 0 && dh > 0) {
    // Rows of an odd number of cache lines, the buffer on a cache line's
    // boundary: a row of 1280, 2560 or 3840 pixels would be a multiple of
    // 1024 bytes, and the rows of a column would then share two or four of
    // the cache's 64 sets, so that a line down 64 rows evicts itself; an odd
    // number reaches every set.
    const qsizetype bpl = ImageRowBytes(dw);
    void* bits = std::aligned_alloc(64, static_cast<size_t>(bpl) * static_cast<size_t>(dh));
    if (bits != nullptr) {
      image = QImage(static_cast<uchar*>(bits), dw, dh, bpl, QImage::Format_RGB32, [](void* p) { std::free(p); },
                     bits);
    }
  }
  if (image.isNull()) image = QImage(dw, dh, QImage::Format_RGB32);
  image.fill(kPaleGray);
  image.setDevicePixelRatio(dpr);
  return image;
}

std::shared_ptr<Surface> CreateSurface(HWND hwnd, int width, int height, qreal dpr) {
  auto s = std::make_shared<Surface>();
  s->hwnd = hwnd;
  width = std::max(0, width);
  height = std::max(0, height);
  s->image = NewImage(width, height, dpr);
  s->width = width;
  s->height = height;
  ResetTiles(*s);
  Tables& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  t.surfaces[hwnd] = s;
  return s;
}

void ResizeSurface(Surface& s, int width, int height, qreal dpr) {
  width = std::max(0, width);
  height = std::max(0, height);
  QImage fresh = NewImage(width, height, dpr);
  std::lock_guard<std::mutex> g(s.lock);
  FlushLines(s);
  EndTextPainter(s);
  const QImage& old = s.image;
  if (!old.isNull() && !fresh.isNull() && old.devicePixelRatio() == dpr) {
    // Keep the old picture anchored at the lower left.
    const int rows = std::min(old.height(), fresh.height());
    const int cols = std::min(old.width(), fresh.width());
    for (int k = 1; k <= rows; ++k) {
      std::memcpy(fresh.scanLine(fresh.height() - k), old.constScanLine(old.height() - k),
                  static_cast<size_t>(cols) * sizeof(QRgb));
    }
  }
  s.image = std::move(fresh);
  s.width = width;
  s.height = height;
  ResetTiles(s);
}

void DropSurface(HWND hwnd) {
  Tables& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  t.surfaces.erase(hwnd);
}

std::shared_ptr<Surface> FindSurface(HWND hwnd) {
  Tables& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.surfaces.find(hwnd);
  return it == t.surfaces.end() ? nullptr : it->second;
}

QImage GrabClientImage(HWND client) {
  std::shared_ptr<Surface> s = FindSurface(client);
  if (!s) return {};
  std::lock_guard<std::mutex> g(s->lock);
  FlushLines(*s);
  return s->image.copy();
}

}  // namespace plat
