// Source positions of statements and errors, and the positioned exception of the front end. A
// position shares ownership of the chain of include sites it was entered through, so an error
// still names that chain after the parser that made it is gone.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace qasm {

struct DebugInfo {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    /// "<input>" for the main text, otherwise the file name as written in the include directive.
    std::string filename;
    /// The include directive that opened this source; null in the main text.
    std::shared_ptr<const DebugInfo> parent;

    DebugInfo() = default;
    DebugInfo(std::uint64_t line,
              std::uint64_t column,
              std::string filename,
              std::shared_ptr<const DebugInfo> parent = nullptr);

    /// Returns "<filename>:<line>:<column>".
    std::string toString() const;
};

class CompilerError : public std::exception {
  public:
    CompilerError(std::string message, DebugInfo debugInfo);

    /// Returns the position, one "(included from ...)" line per include site (nearest first),
    /// then ":\n" and the message.
    std::string toString() const;

    /// Returns toString(), formed once and kept; falls back to the bare message (and tries again
    /// later) when forming it fails. Never throws.
    const char* what() const noexcept override;

    std::string message;
    DebugInfo debugInfo;

  private:
    mutable std::string cachedText;
};

}  // namespace qasm
