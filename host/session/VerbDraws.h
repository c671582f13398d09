#pragma once

#include "session/SessionReader.h"

namespace host {

// How a random session draws each verb's command, its argument drawn from the source; the rows of
// the session language's table name them (RandomDraw::draw). Each draw takes its numbers from
// the source in a fixed order, part of what a seed gives.

SessionCommand drawFreeplay(DrawSource& source);  // on or off
// The car at the floor, the limits, anywhere, far out, missing or at a height that is no number.
SessionCommand drawCar(DrawSource& source);
SessionCommand drawClock(DrawSource& source);    // forward, back, to 0 or far ahead
SessionCommand drawWait(DrawSource& source);     // a little, nothing, or a lot
SessionCommand drawAttempt(DrawSource& source);  // 0.05 s to 3 s
SessionCommand drawEvent(DrawSource& source);    // one of the source's events
// 'load' and 'unload' set the source's loaded; 'reload' leaves it loaded.
SessionCommand drawLoad(DrawSource& source);
SessionCommand drawUnload(DrawSource& source);
SessionCommand drawReload(DrawSource& source);
// One of the source's commands with no words, ordinary ones or hostile ones (very long words,
// many words, control bytes, bytes that are no UTF-8, numbers out of range).
SessionCommand drawConsole(DrawSource& source);

}  // namespace host
