// What each command of the main window does, in a line for the status bar.
#pragma once

#include <utility>
#include <vector>

namespace vantorel {

// Action object name and hint; the correction, profile and help commands set theirs where they are
// made, so that their hint stays beside their caption.
const std::vector<std::pair<const char*, const char*>>& CommandHints();

} // namespace vantorel
