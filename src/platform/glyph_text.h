#pragma once
// Short one-line texts, such as the status captions that change ten times a
// second, measured and drawn from glyphs shaped one character at a time
// instead of shaping every new text with Pango. Only where that gives exactly
// what Pango gives: printable ASCII, all in one font without fallback, no
// underline or strike-out, and every pair of neighbouring characters seen
// once in a text that Pango shaped into the characters' own glyphs and
// advances (a font that kerns or joins those characters keeps Pango).
// Window thread only, like all text drawing.
#include <cairo.h>

#include <string_view>

#include "platform/graphics.h"

typedef struct _PangoLayout PangoLayout;

namespace vistrel {

// Text's advance width and line height in Font, as Pango would lay it out.
// False, with Size untouched, when Text needs Pango: then shape it with
// Pango and hand the layout to GlyphTextLearn.
bool GlyphTextExtent(const TFont& Font, std::string_view Text, TPoint& Size);

// Compares Pango's shaping of Text in Font (Shaped, a layout on the shared
// context) with the characters' own glyphs; when they agree, texts made of
// the same neighbouring pairs are served by glyphs from now on. May shape
// single characters with Pango once per font.
void GlyphTextLearn(const TFont& Font, std::string_view Text, PangoLayout* Shaped);

// Draws Text's glyphs onto cr with the baseline where Pango would put it for
// a layout whose top-left corner is (X, Y), in the current source; nothing
// else (no background). False, drawing nothing, when GlyphTextExtent is.
bool GlyphTextShow(cairo_t* cr, const TFont& Font, double X, double Y, std::string_view Text);

}  // namespace vistrel
