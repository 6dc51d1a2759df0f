#pragma once
// The terminal's start-up form, written once. Start-up, the terminal reset
// (shell/reset.h) and the tests that need a fresh terminal all put the screen,
// both layers and the interpreters into it through these two routines.
// Window thread only.
namespace vistrel {

// The part of the start-up form that the terminal reset restores, in this
// order: the default attributes, the full scroll region, mouse reporting off,
// the cursor shown and overwrite mode, the text layer blank (in the default
// background, as the attributes come first), the graphics ink red and 1 pixel
// wide, the graphics layer black (transparent) and its image (GraphicsImage)
// hidden, the cursor home (marked as moved and shown while no paste runs).
// Half-collected escape sequences and graphics commands, the saved cursor, the
// graphics pen position, the palette and DefaultFg / DefaultBg are left as
// they are, so a sequence under way when the user resets completes after it.
void ResetTerminalState();

// The whole start-up form: ResetTerminalState, both interpreters idle with
// nothing saved by ESC 7 and no LF to swallow, and the graphics pen at the
// origin.
void StartTerminalState();

}  // namespace vistrel
