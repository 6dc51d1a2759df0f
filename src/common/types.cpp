/*
 * Defines the shared state declared in common/types.h with its start-up values: the palette is a
 * copy of the default, diagnostics are off, no mouse cell is known yet, every time stamp is zero
 * and the bell volume is 50.
 */
#include "common/types.h"

namespace vistrel {

const TPalette DefaultPalette = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};
TPalette Palette = DefaultPalette;
bool SwapBW = false;
int32_t DiagMode = DiagOff;

TRxBuffer RxBuffer;
TCommPort CommPort;
TPasteBuffer PasteBuffer;
int32_t PasteCRsPending = 0;

int32_t MouseCol = -1;
int32_t MouseRow = -1;

uint64_t LastRxTime = 0;
uint64_t LastTxTime = 0;
uint64_t LastEscTime = 0;
uint64_t ConnectTime = 0;
uint64_t PasteStartTick = 0;
uint64_t LastPasteDuration = 0;

// No bell is queued at start.
std::atomic<uint8_t> BellCount{0};
std::atomic<uint8_t> BellVolume{50};

}  // namespace vistrel
