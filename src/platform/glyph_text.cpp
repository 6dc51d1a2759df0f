#include "platform/glyph_text.h"

#include <pango/pangocairo.h>

#include <array>
#include <bitset>
#include <memory>
#include <string>
#include <vector>

namespace vistrel {

namespace {

constexpr unsigned char kFirst = 0x20;
constexpr unsigned char kLast = 0x7E;
constexpr int kChars = kLast - kFirst + 1;

bool Printable(unsigned char c) {
  return c >= kFirst && c <= kLast;
}

struct TGlyph {
  enum { Unknown, Own, Pango } State = Unknown;
  PangoGlyph Glyph = 0;
  int Width = 0;  // Pango units
};

// What one font's characters look like alone, and which neighbours are known
// to be drawn as if alone.
struct TGlyphFont {
  std::string Name;
  int Size = 0;
  TFontStyles Style = 0;
  PangoFont* Font = nullptr;  // the one face every known glyph comes from
  // The shared context as it was when the glyphs were learnt: drawing into a
  // bitmap gives it the bitmap's font options, and Pango then loads fonts
  // anew, which may draw otherwise.
  PangoContext* Context = nullptr;
  guint Serial = 0;
  int Height = 0;             // pixels
  int Baseline = 0;           // Pango units below the top
  std::array<TGlyph, kChars> Glyphs;
  std::bitset<kChars * kChars> Pairs;

  TGlyphFont() = default;
  TGlyphFont(const TGlyphFont&) = delete;
  TGlyphFont& operator=(const TGlyphFont&) = delete;
  ~TGlyphFont() {
    if (Font) g_object_unref(Font);
  }
  bool Current() const { return Font && pango_context_get_serial(Context) == Serial; }
  void Forget() {
    if (Font) g_object_unref(Font);
    Font = nullptr;
    Glyphs = {};
    Pairs.reset();
  }
  bool PairKnown(unsigned char a, unsigned char b) const {
    return Pairs.test((a - kFirst) * kChars + (b - kFirst));
  }
};

std::vector<std::unique_ptr<TGlyphFont>> fonts;

bool Drawable(const TFont& Font) {
  return (Font.Style & (fsUnderline | fsStrikeOut)) == 0;
}

TGlyphFont* Find(const TFont& Font) {
  for (auto& f : fonts)
    if (f->Name == Font.Name && f->Size == Font.Size && f->Style == Font.Style) return f.get();
  return nullptr;
}

TGlyphFont& FindOrAdd(const TFont& Font) {
  if (TGlyphFont* f = Find(Font)) return *f;
  auto f = std::make_unique<TGlyphFont>();
  f->Name = Font.Name;
  f->Size = Font.Size;
  f->Style = Font.Style;
  fonts.push_back(std::move(f));
  return *fonts.back();
}

// The single run of a one-line layout, or nullptr.
PangoGlyphItem* OnlyRun(PangoLayout* l) {
  if (pango_layout_get_line_count(l) != 1) return nullptr;
  PangoLayoutLine* line = pango_layout_get_line_readonly(l, 0);
  if (!line || !line->runs || line->runs->next) return nullptr;
  return static_cast<PangoGlyphItem*>(line->runs->data);
}

bool PlainGlyph(const PangoGlyphInfo& g) {
  return (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0 && g.geometry.x_offset == 0 &&
         g.geometry.y_offset == 0;
}

// Shapes c alone (once per font) and keeps its glyph when it comes from the
// same face, height and baseline as the others.
void LearnChar(TGlyphFont& F, unsigned char c, PangoLayout* Like) {
  TGlyph& g = F.Glyphs[c - kFirst];
  if (g.State != TGlyph::Unknown) return;
  g.State = TGlyph::Pango;
  PangoLayout* l = pango_layout_new(pango_layout_get_context(Like));
  pango_layout_set_font_description(l, pango_layout_get_font_description(Like));
  const char text = static_cast<char>(c);
  pango_layout_set_text(l, &text, 1);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(l, &w, &h);
  const int baseline = pango_layout_get_baseline(l);
  PangoGlyphItem* run = OnlyRun(l);
  if (run && run->glyphs->num_glyphs == 1 && PlainGlyph(run->glyphs->glyphs[0]) &&
      run->glyphs->glyphs[0].geometry.width % PANGO_SCALE == 0) {
    PangoFont* font = run->item->analysis.font;
    if (!F.Font) {
      F.Font = PANGO_FONT(g_object_ref(font));
      F.Context = pango_layout_get_context(l);
      F.Serial = pango_context_get_serial(F.Context);
      F.Height = h;
      F.Baseline = baseline;
    }
    if (font == F.Font && h == F.Height && baseline == F.Baseline) {
      g.State = TGlyph::Own;
      g.Glyph = run->glyphs->glyphs[0].glyph;
      g.Width = run->glyphs->glyphs[0].geometry.width;
    }
  }
  g_object_unref(l);
}

// Font's entry when Text can be served by glyphs.
TGlyphFont* Served(const TFont& Font, std::string_view Text) {
  if (Text.empty() || !Drawable(Font)) return nullptr;
  TGlyphFont* f = Find(Font);
  if (!f || !f->Current()) return nullptr;
  for (size_t i = 0; i < Text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(Text[i]);
    if (!Printable(c) || f->Glyphs[c - kFirst].State != TGlyph::Own) return nullptr;
    if (i > 0 && !f->PairKnown(static_cast<unsigned char>(Text[i - 1]), c)) return nullptr;
  }
  return f;
}

}  // namespace

bool GlyphTextExtent(const TFont& Font, std::string_view Text, TPoint& Size) {
  const TGlyphFont* f = Served(Font, Text);
  if (!f) return false;
  int width = 0;
  for (char c : Text) width += f->Glyphs[static_cast<unsigned char>(c) - kFirst].Width;
  Size = {width / PANGO_SCALE, f->Height};
  return true;
}

void GlyphTextLearn(const TFont& Font, std::string_view Text, PangoLayout* Shaped) {
  if (Text.empty() || !Drawable(Font)) return;
  for (char c : Text)
    if (!Printable(static_cast<unsigned char>(c))) return;
  TGlyphFont& f = FindOrAdd(Font);
  if (f.Font && !f.Current()) f.Forget();
  for (char c : Text) LearnChar(f, static_cast<unsigned char>(c), Shaped);
  for (char c : Text)
    if (f.Glyphs[static_cast<unsigned char>(c) - kFirst].State != TGlyph::Own) return;
  PangoGlyphItem* run = OnlyRun(Shaped);
  if (!run || run->item->analysis.font != f.Font ||
      run->glyphs->num_glyphs != static_cast<int>(Text.size()) ||
      pango_layout_get_baseline(Shaped) != f.Baseline)
    return;
  int width = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    const PangoGlyphInfo& got = run->glyphs->glyphs[i];
    const TGlyph& own = f.Glyphs[static_cast<unsigned char>(Text[i]) - kFirst];
    if (!PlainGlyph(got) || got.glyph != own.Glyph || got.geometry.width != own.Width) return;
    width += own.Width;
  }
  int w = 0, h = 0;
  pango_layout_get_pixel_size(Shaped, &w, &h);
  if (w != width / PANGO_SCALE || h != f.Height) return;
  for (size_t i = 1; i < Text.size(); ++i)
    f.Pairs.set((static_cast<unsigned char>(Text[i - 1]) - kFirst) * kChars +
                (static_cast<unsigned char>(Text[i]) - kFirst));
}

bool GlyphTextShow(cairo_t* cr, const TFont& Font, double X, double Y, std::string_view Text) {
  const TGlyphFont* f = Served(Font, Text);
  if (!f) return false;
  // The glyphs where Pango's renderer puts them: each at the sum of the
  // advances before it, all on the baseline.
  cairo_glyph_t glyphs[64];
  std::vector<cairo_glyph_t> many;
  cairo_glyph_t* out = glyphs;
  if (Text.size() > std::size(glyphs)) {
    many.resize(Text.size());
    out = many.data();
  }
  int n = 0, x = 0;
  const double baseline = Y + static_cast<double>(f->Baseline) / PANGO_SCALE;
  for (char c : Text) {
    const TGlyph& g = f->Glyphs[static_cast<unsigned char>(c) - kFirst];
    if (g.Glyph != PANGO_GLYPH_EMPTY)
      out[n++] = {g.Glyph, X + static_cast<double>(x) / PANGO_SCALE, baseline};
    x += g.Width;
  }
  cairo_set_scaled_font(cr, pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(f->Font)));
  cairo_show_glyphs(cr, out, n);
  return true;
}

}  // namespace vistrel
