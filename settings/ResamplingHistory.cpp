// The resampling history in the settings store.
#include "ResamplingHistory.h"

#include "SettingsStore.h"

#include <algorithm>
#include <iterator>

namespace vantorel {

// The reads happen inside the "Resampling" group, and the store is returned to its root
// afterwards. Entries are numbered from 1, and the count is limited to 0..25, so Number=30 reads
// entries 1..25. A missing HUnits takes the entry's WUnits.
std::vector<ResamplingEntry> LoadResamplingHistory(SettingsStore& s) {
    s.SetGroup("Resampling");
    std::vector<ResamplingEntry> history;
    const int count = std::clamp(s.ReadInt("Number", 0), 0, kMaxResamplingHistory);
    for (int n = 1; n <= count; ++n) {
        const QString i = QString::number(n);
        ResamplingEntry e;
        e.Purpose = s.ReadInt("Purpose" + i, 0);
        e.Method = s.ReadInt("Method" + i, 1);
        e.Fidelity = s.ReadInt("Fidelity" + i, 256);
        e.WUnits = s.ReadInt("WUnits" + i, 1);
        e.HUnits = s.ReadInt("HUnits" + i, e.WUnits);
        e.Width = s.ReadInt("Width" + i, 0);
        e.Height = s.ReadInt("Height" + i, 0);
        e.Aspect = s.ReadBool("Aspect" + i, true);
        history.push_back(e);
    }
    s.SetGroup({});
    return history;
}

// When there are more than 25 entries, only the newest 25 are written, renumbered from 1. For
// example, 27 entries give skip = 2, write history[2..26] as 1..25, and store Number = 25.
void SaveResamplingHistory(SettingsStore& s, const std::vector<ResamplingEntry>& history) {
    s.SetGroup("Resampling");
    const std::size_t skip = history.size() > kMaxResamplingHistory ? history.size() - kMaxResamplingHistory : 0;
    int n = 0;
    for (std::size_t k = skip; k < history.size(); ++k) {
        const ResamplingEntry& e = history[k];
        const QString i = QString::number(++n);
        s.WriteInt("Purpose" + i, e.Purpose);
        s.WriteInt("Method" + i, e.Method);
        s.WriteInt("Fidelity" + i, e.Fidelity);
        s.WriteInt("WUnits" + i, e.WUnits);
        s.WriteInt("HUnits" + i, e.HUnits);
        s.WriteInt("Width" + i, e.Width);
        s.WriteInt("Height" + i, e.Height);
        s.WriteBool("Aspect" + i, e.Aspect);
    }
    s.WriteInt("Number", n);
    s.SetGroup({});
}

void RememberResampling(std::vector<ResamplingEntry>& history, const ResamplingEntry& entry) {
    // An entry whose width and height sum to zero (for example both 0) leaves the history
    // unchanged.
    if (entry.Width + entry.Height == 0)
        return;
    const auto same = [&entry](const ResamplingEntry& e) {
        return e.Purpose == entry.Purpose && e.Width == entry.Width && e.Height == entry.Height &&
               e.WUnits == entry.WUnits && e.HUnits == entry.HUnits && e.Aspect == entry.Aspect;
    };
    // The search runs from the newest entry, so only the latest matching entry is removed.
    // std::next(last).base() turns the reverse iterator into a forward iterator to that same
    // element.
    const auto last = std::find_if(history.rbegin(), history.rend(), same);
    if (last != history.rend())
        history.erase(std::next(last).base());
    history.push_back(entry);
    // Once the new entry pushes the history past 25, the oldest entries at the front are dropped.
    if (history.size() > kMaxResamplingHistory)
        history.erase(history.begin(), history.end() - kMaxResamplingHistory);
}

} // namespace vantorel
