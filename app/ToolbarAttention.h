// Draws the eye to a toolbar that was just put in view: a small shake of a floating one and a short
// glow towards light yellow. Both run on timers, so the window keeps working meanwhile.
#pragma once

class QWidget;

namespace vantorel {

// Moves a floating toolbar one pixel right 9 times (5 ms apart) and back, then 4 times (15 ms
// apart) and back; it ends where it started.
void NudgeToolbar(QWidget* toolbar);
// Blends the toolbar's background towards (248, 248, 216) in tenths and back, 25 ms a step, then
// gives it its own palette again.
void FlashToolbar(QWidget* toolbar);

} // namespace vantorel
