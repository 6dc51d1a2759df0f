#include "terminal/text_layer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "terminal/screen.h"

namespace vistrel {

namespace {

// The text that the screen font shows for a byte: ASCII as itself, the upper
// half and DEL as their code page 437 picture.
std::string_view GlyphText(uint8_t Ch, char (&Buf)[4]) {
  if (Ch < 0x7F) {
    Buf[0] = static_cast<char>(Ch);
    return {Buf, 1};
  }
  const uint16_t u = Cp437Glyphs[Ch - 0x7F];
  if (u < 0x80) {
    Buf[0] = static_cast<char>(u);
    return {Buf, 1};
  }
  if (u < 0x800) {
    Buf[0] = static_cast<char>(0xC0 | (u >> 6));
    Buf[1] = static_cast<char>(0x80 | (u & 0x3F));
    return {Buf, 2};
  }
  Buf[0] = static_cast<char>(0xE0 | (u >> 12));
  Buf[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  Buf[2] = static_cast<char>(0x80 | (u & 0x3F));
  return {Buf, 3};
}

// Pixels of one scan line of a cell: the foreground where the mask is set,
// the background elsewhere. Four at a time in vector registers (SSE, NEON),
// since this loop is where painting spends its time.
void BlendLine(uint32_t* D, const uint32_t* M, int W, uint32_t Fg, uint32_t Bg) {
  typedef uint32_t V4 __attribute__((vector_size(16)));
  const uint32_t diff = Fg ^ Bg;
  const V4 bg = {Bg, Bg, Bg, Bg}, dv = {diff, diff, diff, diff};
  int px = 0;
  for (; px + 4 <= W; px += 4) {
    V4 m;
    std::memcpy(&m, M + px, sizeof m);
    const V4 out = bg ^ (dv & m);
    std::memcpy(D + px, &out, sizeof out);
  }
  for (; px < W; ++px) D[px] = Bg ^ (diff & M[px]);
}

}  // namespace

TextLayer::TextLayer() {
  for (int r = 0; r < ScreenRows; ++r) ring_[r] = shown_[r] = static_cast<uint8_t>(r);
}

void TextLayer::Rebind(TCanvas* Canvas) {
  canvas_ = Canvas;
  for (auto& r : cells_) BlankCells(r, 0, ScreenCols - 1, ColorToPixel(clBlack));
  for (int r = 0; r < ScreenRows; ++r) ring_[r] = shown_[r] = static_cast<uint8_t>(r);
  for (auto& d : dirty_) d.reset();
  any_dirty_ = false;
  font_size_ = -1;  // the new canvas may carry another font
}

std::bitset<ScreenCols> TextLayer::ColumnMask(int X1, int X2) {
  std::bitset<ScreenCols> m;
  m.set();
  m >>= ScreenCols - (X2 - X1 + 1);
  return m << X1;
}

void TextLayer::BlankCells(Row& r, int X1, int X2, uint32_t Bg) {
  for (int c = X1; c <= X2; ++c) r[c] = Cell{Bg, Bg, kBlankGlyph};
}

void TextLayer::Blank(int X1, int Y1, int X2, int Y2, TColor Bg) {
  const uint32_t bg = ColorToPixel(Bg);
  for (int y = Y1; y <= Y2; ++y) {
    BlankCells(cells_[ring_[y]], X1, X2, bg);
    MarkDirty(y, X1, X2);
  }
}

// A full-width region moves by rotating its part of the ring; a narrower one
// has its cells copied, which is still only a few hundred small stores.
void TextLayer::ScrollUp(int X1, int Y1, int X2, int Y2, TColor Bg) {
  if (X1 == 0 && X2 == ScreenCols - 1) {
    std::rotate(ring_.begin() + Y1, ring_.begin() + Y1 + 1, ring_.begin() + Y2 + 1);
  } else {
    for (int y = Y1; y < Y2; ++y) {
      std::copy(cells_[ring_[y + 1]].begin() + X1, cells_[ring_[y + 1]].begin() + X2 + 1,
                cells_[ring_[y]].begin() + X1);
      MarkDirty(y, X1, X2);
    }
  }
  Blank(X1, Y2, X2, Y2, Bg);
}

void TextLayer::ScrollDown(int X1, int Y1, int X2, int Y2, TColor Bg) {
  if (X1 == 0 && X2 == ScreenCols - 1) {
    std::rotate(ring_.begin() + Y1, ring_.begin() + Y2, ring_.begin() + Y2 + 1);
  } else {
    for (int y = Y2; y > Y1; --y) {
      std::copy(cells_[ring_[y - 1]].begin() + X1, cells_[ring_[y - 1]].begin() + X2 + 1,
                cells_[ring_[y]].begin() + X1);
      MarkDirty(y, X1, X2);
    }
  }
  Blank(X1, Y1, X2, Y1, Bg);
}

void TextLayer::ShiftRight(int X1, int X2, int RowIdx, TColor Bg) {
  Row& r = cells_[ring_[RowIdx]];
  std::copy_backward(r.begin() + X1, r.begin() + X2, r.begin() + X2 + 1);
  MarkDirty(RowIdx, X1, X2);
  Blank(X1, RowIdx, X1, RowIdx, Bg);
}

void TextLayer::ShiftLeft(int X1, int X2, int RowIdx, TColor Bg) {
  Row& r = cells_[ring_[RowIdx]];
  std::copy(r.begin() + X1 + 1, r.begin() + X2 + 1, r.begin() + X1);
  MarkDirty(RowIdx, X1, X2);
  Blank(X2, RowIdx, X2, RowIdx, Bg);
}

void TextLayer::CheckGeometry(int CellW, int CellH) {
  const TFont& f = canvas_->Font;
  if (f.Size == font_size_ && CellW == cell_w_ && CellH == cell_h_ && f.Name == font_name_) return;
  font_name_ = f.Name;
  font_size_ = f.Size;
  cell_w_ = CellW;
  cell_h_ = CellH;
  for (auto& m : masks_) m.clear();
  for (auto& h : have_) h.reset();
  margin_x_ = std::max(CellW, kScratchMargin);
  margin_y_ = std::max(CellH, kScratchMargin);
  scratch_.SetSize(CellW + 2 * margin_x_, CellH + 2 * margin_y_);
  FitFont();
  // What is on the bitmap was drawn in the old geometry.
  shown_.fill(kUnknownRow);
  any_dirty_ = true;
}

namespace {

// The glyphs that make up text: their size and baseline set the font's.
constexpr std::string_view kLetters =
    "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
    "abcdefghijklmnopqrstuvwxyz{|}~";

// The code page 437 pictures that are drawn edge to edge, to join their
// neighbours: shades, box drawing, blocks, and the two halves of the integral.
bool IsPicture(uint8_t Ch) {
  return (Ch >= 0xB0 && Ch <= 0xDF) || Ch == 0xF4 || Ch == 0xF5;
}
constexpr std::string_view kPictures =
    "\xB0\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA\xBB\xBC\xBD\xBE\xBF"
    "\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF"
    "\xD0\xD1\xD2\xD3\xD4\xD5\xD6\xD7\xD8\xD9\xDA\xDB\xDC\xDD\xDE\xDF\xF4\xF5";

// The largest value in [Lo, Hi] for which Holds is true, Holds being true
// below some value and false above it; Lo when it holds nowhere.
template <typename F>
int LargestWhere(int Lo, int Hi, F Holds) {
  while (Lo < Hi) {
    const int mid = Lo + (Hi - Lo + 1) / 2;
    if (Holds(mid)) {
      Lo = mid;
    } else {
      Hi = mid - 1;
    }
  }
  return Lo;
}

// The offset within [-Lo, Room - Hi] nearest to none, for ink from Lo to Hi
// (exclusive) in a cell Room wide; the ink must fit.
int NearestInside(int Lo, int Hi, int Room) {
  return std::clamp(0, -Lo, Room - Hi);
}

}  // namespace

TPoint TextLayer::CharExtent(int Size) {
  TCanvas& sc = scratch_.Canvas();
  sc.Font.Name = font_name_;
  sc.Font.Size = Size;
  sc.Font.Style = 0;
  // The cursor label measures the cell on the same character.
  return sc.TextExtent("_");
}

void TextLayer::FitFont() {
  text_at_ = picture_at_ = Placement{font_size_, 0, 0};
  const TPoint as_is = CharExtent(font_size_);
  // A font measured for its cell is drawn as it always was, glyph for glyph,
  // even where a glyph reaches a pixel past its advance.
  fitted_ = !(as_is.X <= cell_w_ && as_is.Y <= cell_h_) && font_size_ > 1;
  if (!fitted_) return;
  // Sizes whose character is wider than the cell, or whose line is more
  // than twice as tall, are not tried: their letters cannot fit.
  const int widest = LargestWhere(1, font_size_, [&](int s) {
    const TPoint e = CharExtent(s);
    return e.X <= cell_w_ && e.Y <= 2 * cell_h_;
  });
  Placement p;
  if (!TextPlacementAt(widest, p)) {
    const int s = LargestWhere(1, widest - 1, [&](int s) { return TextPlacementAt(s, p); });
    if (!TextPlacementAt(s, p)) p = Placement{s, 0, 0};
  }
  text_at_ = p;
  picture_at_ = PicturePlacement(p.Size, widest);
}

bool TextLayer::TextPlacementAt(int Size, Placement& P) {
  const Placement at{Size, 0, 0};
  Ink ink = InkOf(at, kLetters, {0, fsBold});
  const Ink line = DrawInScratch(at, fsUnderline, ' ');
  if (!line.Box.Empty()) {
    ink.Box = Union(ink.Box, line.Box);
    ink.Whole = ink.Whole && line.Whole;
  }
  if (!ink.FitsIn(cell_w_, cell_h_)) return false;
  P = Placement{Size, NearestInside(ink.Box.Left, ink.Box.Right, cell_w_),
                NearestInside(ink.Box.Top, ink.Box.Bottom, cell_h_)};
  return true;
}

TextLayer::Placement TextLayer::PicturePlacement(int Size, int Widest) {
  auto covers = [&](const Ink& I) {
    return I.Box.Right - I.Box.Left >= cell_w_ && I.Box.Bottom - I.Box.Top >= cell_h_;
  };
  int s = Size;
  std::vector<TRect> boxes;
  Ink ink = InkOf({s, 0, 0}, kPictures, {0}, &boxes);
  while (!covers(ink) && s < Widest) ink = InkOf({++s, 0, 0}, kPictures, {0}, &boxes);
  if (ink.Box.Empty()) return Placement{s, 0, 0};
  return Placement{s, PictureOffset(boxes, &TRect::Left, &TRect::Right, ink.Box, cell_w_),
                   PictureOffset(boxes, &TRect::Top, &TRect::Bottom, ink.Box, cell_h_)};
}

int TextLayer::PictureOffset(const std::vector<TRect>& Boxes, int TRect::*Lo, int TRect::*Hi,
                             const TRect& All, int Room) {
  // Centred, so that the middle strokes meet the middle of the cell. When
  // the centre falls between two pixels, a face's pictures may differ there
  // by one (its single lines a pixel shorter than its double ones, say): of
  // the two, the one at which more of them reach the cell's edges joins more
  // neighbours.
  const int twice = Room - All.*Lo - All.*Hi;
  const int centred = twice / 2;
  if (twice % 2 == 0) return centred;
  auto reach = [&](int D) {
    int n = 0;
    for (const TRect& b : Boxes) n += (b.*Lo + D <= 0) + (b.*Hi + D >= Room);
    return n;
  };
  const int other = twice < 0 ? centred - 1 : centred + 1;
  return reach(other) > reach(centred) ? other : centred;
}

TextLayer::Ink TextLayer::InkOf(const Placement& P, std::string_view Chars,
                                std::initializer_list<int> Styles, std::vector<TRect>* Boxes) {
  Ink all;
  if (Boxes) Boxes->clear();
  for (int style : Styles)
    for (char c : Chars) {
      const Ink one = DrawInScratch(P, style, static_cast<uint8_t>(c));
      all.Whole = all.Whole && one.Whole;
      all.Box = Union(all.Box, one.Box);
      if (Boxes && !one.Box.Empty()) Boxes->push_back(one.Box);
    }
  return all;
}

void TextLayer::DrawGlyphInScratch(const Placement& P, int Style, uint8_t Ch) {
  TCanvas& sc = scratch_.Canvas();
  sc.Brush.Color = clBlack;
  sc.FillRect(0, 0, scratch_.Width(), scratch_.Height());
  // NUL is not text to Pango; it shows nothing.
  if (Ch == 0) return;
  sc.Font.Name = font_name_;
  sc.Font.Size = P.Size;
  sc.Font.Style = static_cast<TFontStyles>(Style);
  sc.Font.Color = clWhite;
  char buf[4];
  sc.TextOut(margin_x_ + P.X, margin_y_ + P.Y, GlyphText(Ch, buf));
}

TextLayer::Ink TextLayer::DrawInScratch(const Placement& P, int Style, uint8_t Ch) {
  DrawGlyphInScratch(P, Style, Ch);
  Ink ink;
  int left = scratch_.Width(), top = scratch_.Height(), right = -1, bottom = -1;
  for (int y = 0; y < scratch_.Height(); ++y) {
    const uint32_t* p = scratch_.ScanLine(y);
    for (int x = 0; x < scratch_.Width(); ++x) {
      if ((p[x] & 0xFFFFFF) != 0xFFFFFF) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = y;
    }
  }
  if (right < 0) return ink;
  ink.Box = {left - margin_x_, top - margin_y_, right + 1 - margin_x_, bottom + 1 - margin_y_};
  ink.Whole = left > 0 && top > 0 && right < scratch_.Width() - 1 && bottom < scratch_.Height() - 1;
  return ink;
}

TextLayer::Ink TextLayer::KeepInCell(Placement& P, int Style, uint8_t Ch, Ink Drawn) {
  // A shift brings the ink inside at once and each other step makes the
  // glyph smaller, so few steps are taken; the bound is for safety alone.
  for (int step = 0; step < 64 && !Drawn.InCell(cell_w_, cell_h_); ++step) {
    const TRect& b = Drawn.Box;
    if (Drawn.FitsIn(cell_w_, cell_h_)) {
      P.X += NearestInside(b.Left, b.Right, cell_w_);
      P.Y += NearestInside(b.Top, b.Bottom, cell_h_);
    } else if (P.Size <= 1) {
      break;  // bigger than the cell even at the smallest size: it is cut
    } else {
      // Scaled by how much too big it is, at least one point smaller.
      const double scale = std::min(static_cast<double>(cell_w_) / (b.Right - b.Left),
                                    static_cast<double>(cell_h_) / (b.Bottom - b.Top));
      P.Size = std::clamp(static_cast<int>(P.Size * scale), 1, P.Size - 1);
    }
    Drawn = DrawInScratch(P, Style, Ch);
  }
  return Drawn;
}

void TextLayer::RenderMask(int Style, uint8_t Ch, uint32_t* Out) {
  Placement p = IsPicture(Ch) ? picture_at_ : text_at_;
  // The pictures reach over their cell's edges on purpose: cut there, they
  // meet their neighbours. A font that fits its cell is drawn as it is, so
  // only a fitted font's text needs its ink measured.
  if (fitted_ && !IsPicture(Ch))
    KeepInCell(p, Style, Ch, DrawInScratch(p, Style, Ch));
  else
    DrawGlyphInScratch(p, Style, Ch);
  for (int y = 0; y < cell_h_; ++y) {
    const uint32_t* px = scratch_.ScanLine(margin_y_ + y) + margin_x_;
    for (int x = 0; x < cell_w_; ++x) *Out++ = (px[x] & 0xFFFFFF) == 0xFFFFFF ? ~0u : 0u;
  }
}

const uint32_t* TextLayer::Mask(uint16_t Glyph) {
  if (Glyph == kBlankGlyph) return nullptr;
  const int style = Glyph >> 8;
  const uint8_t ch = Glyph & 0xFF;
  const std::size_t n = static_cast<std::size_t>(cell_w_) * cell_h_;
  std::vector<uint32_t>& plane = masks_[style];
  if (plane.empty()) plane.assign(256 * n, 0);
  uint32_t* mask = plane.data() + ch * n;
  if (!have_[style][ch]) {
    RenderMask(style, ch, mask);
    have_[style][ch] = true;
    ink_[style][ch] = std::any_of(mask, mask + n, [](uint32_t m) { return m != 0; });
  }
  return ink_[style][ch] ? mask : nullptr;
}

void TextLayer::CopyPixelRow(TBitmap& Bmp, int From, int To) {
  const int lines =
      std::min(cell_h_, std::min(Bmp.Height() - From * cell_h_, Bmp.Height() - To * cell_h_));
  const std::size_t bytes =
      static_cast<std::size_t>(std::min(Bmp.Width(), ScreenCols * cell_w_)) * 4;
  for (int l = 0; l < lines; ++l)
    std::memcpy(Bmp.ScanLine(To * cell_h_ + l), Bmp.ScanLine(From * cell_h_ + l), bytes);
  if (lines > 0) Bmp.MarkChanged({0, To * cell_h_, ScreenCols * cell_w_, To * cell_h_ + lines});
}

// Rows that moved keep their pixels: each is copied from the bitmap row that
// still shows it. Rows that came free in a scroll were blanked whole and are
// painted afresh instead. The remaining moves keep the rows' order (a scroll
// reorders only the row it blanks), so copying the upward moves top-down and
// the downward moves bottom-up never reads a row already overwritten; should
// a source be gone all the same, the row is painted instead.
void TextLayer::MoveRows(TBitmap& Bmp) {
  std::array<int, ScreenRows> from;
  from.fill(-1);
  for (int y = 0; y < ScreenRows; ++y) {
    const uint8_t p = ring_[y];
    if (shown_[y] == p || dirty_[p].all()) continue;
    const auto it = std::find(shown_.begin(), shown_.end(), p);
    if (it == shown_.end()) {
      dirty_[p].set();
    } else {
      from[y] = static_cast<int>(it - shown_.begin());
    }
  }
  std::array<bool, ScreenRows> overwritten{};
  auto move = [&](int y) {
    if (from[y] < 0) return;
    if (overwritten[from[y]]) {
      dirty_[ring_[y]].set();
    } else {
      CopyPixelRow(Bmp, from[y], y);
    }
    overwritten[y] = true;
  };
  for (int y = 0; y < ScreenRows; ++y)
    if (from[y] > y) move(y);
  for (int y = ScreenRows - 1; y >= 0; --y)
    if (from[y] >= 0 && from[y] < y) move(y);
}

void TextLayer::PaintRow(TBitmap& Bmp, int RowIdx) {
  const uint8_t p = ring_[RowIdx];
  std::bitset<ScreenCols>& dirty = dirty_[p];
  if (dirty.none()) return;
  const int top = RowIdx * cell_h_;
  const int h = std::min(cell_h_, Bmp.Height() - top);
  if (h <= 0) {
    dirty.reset();
    return;
  }
  // One look-up of the pixels for the whole row: asking Cairo per scan line
  // costs more than colouring the glyph.
  uint8_t* const origin = reinterpret_cast<uint8_t*>(Bmp.ScanLine(top));
  const std::size_t stride =
      static_cast<std::size_t>(cairo_image_surface_get_stride(Bmp.Surface()));
  const Row& r = cells_[p];
  const int bmp_w = Bmp.Width();
  int first = ScreenCols, last = -1;
  for (int x = 0; x < ScreenCols && x * cell_w_ < bmp_w; ++x) {
    if (!dirty[x]) continue;
    const Cell& c = r[x];
    const uint32_t* m = Mask(c.Glyph);
    // Neighbouring dirty cells without ink in one colour are filled as one
    // span: mostly the blank rest of a line.
    int end = x + 1;
    if (!m)
      while (end < ScreenCols && dirty[end] && r[end].Bg == c.Bg && !Mask(r[end].Glyph)) ++end;
    const int left = x * cell_w_;
    const int w = std::min(end * cell_w_, bmp_w) - left;
    uint8_t* line = origin + static_cast<std::size_t>(left) * 4;
    if (!m) {
      for (int py = 0; py < h; ++py, line += stride)
        std::fill_n(reinterpret_cast<uint32_t*>(line), w, c.Bg);
    } else {
      for (int py = 0; py < h; ++py, m += cell_w_, line += stride)
        BlendLine(reinterpret_cast<uint32_t*>(line), m, w, c.Fg, c.Bg);
    }
    first = std::min(first, x);
    last = end - 1;
    x = end - 1;
  }
  dirty.reset();
  if (last >= 0)
    Bmp.MarkChanged({first * cell_w_, top, std::min((last + 1) * cell_w_, bmp_w), top + h});
}

void TextLayer::Update(int CellW, int CellH) {
  if (!canvas_ || CellW <= 0 || CellH <= 0) return;
  CheckGeometry(CellW, CellH);
  if (!any_dirty_ && shown_ == ring_) return;
  any_dirty_ = false;
  TBitmap& bmp = canvas_->Owner();
  MoveRows(bmp);
  for (int y = 0; y < ScreenRows; ++y) {
    PaintRow(bmp, y);
    shown_[y] = ring_[y];
  }
  cairo_surface_mark_dirty(bmp.Surface());
}

}  // namespace vistrel
