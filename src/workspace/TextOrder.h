#pragma once

#include <string_view>

namespace lumo {

// Orders UTF-8 strings as their UTF-16 code units compare (ordinal), which is
// how catalogue names, register names, option names and choice names are
// ordered everywhere in the system. It differs from plain byte order only
// for characters outside the Basic Multilingual Plane, which sort before
// U+E000..U+FFFF in UTF-16.
bool utf16Less(std::string_view left, std::string_view right);

struct Utf16Less {
    using is_transparent = void;
    bool operator()(std::string_view left, std::string_view right) const
    {
        return utf16Less(left, right);
    }
};

} // namespace lumo
