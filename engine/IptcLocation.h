// Taking the location out of a Photoshop APP13 segment's IPTC record.
#pragma once

#include <optional>
#include <string>

namespace vantorel {

// An APP13 payload ("Photoshop 3.0", then image resource blocks) without the location datasets of
// its IPTC record (2:26 and 2:27 content location, 2:90 city, 2:92 sub-location, 2:95 province or
// state, 2:100 and 2:101 country code and name). When a dataset goes, the resource that holds the
// record's digest goes too (it no longer matches). Other resources and datasets stay byte for
// byte. Nothing, with the reason in `error`, when the segment's structure cannot be read.
std::optional<std::string> RemoveIptcLocation(const std::string& app13, std::string* error = nullptr);

} // namespace vantorel
