// Draws the eye to a toolbar that was just put in view: a small shake of a floating one and a short
// glow towards light yellow. Both run on timers, so the window keeps working meanwhile.
#pragma once

class QMainWindow;
class QToolBar;
class QWidget;

namespace vantorel {

// Puts a toolbar a command needs where it can be seen: a hidden toolbar, or a docked one of which
// less than half shows inside the window, is docked again at the bottom on a line of its own; a
// floating one beyond the screen is brought back over the window. A toolbar so placed is shown,
// shaken when floating and, with `flash`, made to glow.
void RevealToolbar(QMainWindow& window, QToolBar& toolbar, bool flash);
// Moves a floating toolbar one pixel right 9 times (5 ms apart) and back, then 4 times (15 ms
// apart) and back; it ends where it started.
void NudgeToolbar(QWidget* toolbar);
// Blends the toolbar's background towards (248, 248, 216) in tenths and back, 25 ms a step, then
// gives it its own palette again.
void FlashToolbar(QWidget* toolbar);

} // namespace vantorel
