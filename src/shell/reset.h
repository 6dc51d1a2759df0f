#pragma once
// The terminal reset of the "RESET terminal" menu item, Alt+R and a font
// change.
namespace vistrel {

// Brings the terminal back to its start-up state without touching the
// connection, and sends nothing: stops logging (a failing close is ignored;
// the log keeps its name for a later reopen), empties the receive ring,
// cancels a paste, restores the default attributes, the full scroll region,
// mouse reporting off, a visible cursor and overwrite mode, clears the text
// layer and the graphics layer (ink red, 1 pixel), hides the graphics layer
// and homes the cursor (ResetTerminalState, terminal/terminal_state.h).
// Half-collected escape sequences and graphics
// commands, the graphics pen position, the palette, the time stamps and the
// bell queue are left as they are. Window thread only, between timer ticks.
void ResetTerminal();

}  // namespace vistrel
