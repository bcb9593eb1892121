// How the translation errors list gate names: comma-separated, a basis in byte order.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace vexa::detail {

/// "a, b, c": the names in the order given.
inline std::string comma_joined(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += names[i];
    }
    return text;
}

/// The names of any container in ascending byte order, comma-joined.
template <class Names>
std::string sorted_comma_joined(const Names& names) {
    std::vector<std::string> sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    return comma_joined(sorted);
}

}  // namespace vexa::detail
