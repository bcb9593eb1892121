// The texts served for "stdgates.inc" and "qelib1.inc" when no file of that name can be opened.
#pragma once

#include <string_view>

namespace qasm {

extern const std::string_view stdgatesIncludeText;
extern const std::string_view qelib1IncludeText;

}  // namespace qasm
