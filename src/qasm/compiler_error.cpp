/*
 * Builds the printable text of front-end errors. A position prints as file:line:column, and an
 * error puts its own position first, then every include site up its parent chain, then its
 * message. what() keeps that text in a mutable member, so the returned pointer stays valid as long
 * as the error lives.
 */
#include "qasm/compiler_error.hpp"

#include <utility>

namespace qasm {

DebugInfo::DebugInfo(std::uint64_t line_,
                     std::uint64_t column_,
                     std::string filename_,
                     std::shared_ptr<const DebugInfo> parent_)
    : line(line_), column(column_), filename(std::move(filename_)), parent(std::move(parent_)) {}

std::string DebugInfo::toString() const {
    return filename + ":" + std::to_string(line) + ":" + std::to_string(column);
}

CompilerError::CompilerError(std::string message_, DebugInfo debugInfo_)
    : message(std::move(message_)), debugInfo(std::move(debugInfo_)) {}

std::string CompilerError::toString() const {
    std::string text = debugInfo.toString();
    // Follows the shared parent pointers from the nearest include site outward; the main text's
    // null parent ends the loop.
    for (const DebugInfo* site = debugInfo.parent.get(); site != nullptr;
         site = site->parent.get()) {
        text += "\n  (included from " + site->toString() + ")";
    }
    text += ":\n";
    text += message;
    return text;
}

const char* CompilerError::what() const noexcept {
    // toString always ends with at least ":\n", so an empty cache reliably means the text has not
    // been formed yet.
    if (!cachedText.empty()) {
        return cachedText.c_str();
    }
    try {
        cachedText = toString();
        return cachedText.c_str();
    } catch (...) {
        cachedText.clear();
        return message.c_str();
    }
}

}  // namespace qasm
