// The program's icon, drawn rather than stored, so that every size is sharp: the window icon and
// the pictures installed for the desktop come from the same drawing.
#pragma once

#include <QIcon>
#include <QImage>

namespace vantorel {

// The icon at `size` × `size` pixels, on a transparent background.
QImage DrawProgramIcon(int size);
// The icon at the sizes window systems ask for.
QIcon ProgramIcon();

} // namespace vantorel
