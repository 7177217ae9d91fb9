// The effects 0..9 of module events, as row handlers (run in the row step right after the
// event is stored in its channel, before the note starts) and tick handlers (run in every
// effect step of a row in which the channel has an event).
//
//   0 arpeggio         4 set volume      8 tone portamento
//   1 slide up         5 position jump   9 extended, by the parameter's tens digit:
//   2 slide down       6 pattern break      0x tremolo depth   2x/3x volume up/down every tick
//   3 operator levels  7 speed or tempo     1x vibrato depth   4x/5x volume up/down once
// Effect 3 acts inside OplDriver::PlayNote; 10..15 do nothing.
#pragma once

#include <cstdint>

namespace music {

class ModulePlayer;

using EffectHandler = void (*)(ModulePlayer& player, int channel);

// Indexed by the effect number; an empty entry does nothing.
extern const EffectHandler RowHandlers[16];
extern const EffectHandler TickHandlers[16];
// Effect 9, indexed by the parameter's tens digit (0..9); tens digits 10..12 do nothing.
extern const EffectHandler ExtendedRowHandlers[10];
extern const EffectHandler ExtendedTickHandlers[10];

}  // namespace music
