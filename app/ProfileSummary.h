// What a profile sets, as the rows of the profile dialog's parameter list: each part its mask lets
// through, in the order a person checks them.
#pragma once

#include "TJPEGProfile.h"

#include <QString>

#include <vector>

namespace vantorel {

struct ProfileRow {
    QString Name;
    QString Value;
    bool operator==(const ProfileRow&) const = default;
};

// `resizes`: the size choice of the dialog resizes (its width plus height is at least 1).
std::vector<ProfileRow> ProfileRows(const TJPEGProfile& profile, bool resizes);

} // namespace vantorel
