#include "optimizer/dag_node.hpp"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/gate_names.hpp"

namespace vexa {

namespace {

std::string list_to_string(const int* values, std::size_t count) {
    std::string text;
    text.reserve(2 + count * 4);
    text.push_back('[');
    char digits[16];
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) {
            text += ", ";
        }
        auto [end, error] = std::to_chars(digits, digits + sizeof digits, values[i]);
        (void)error;  // an int always fits
        text.append(digits, end);
    }
    text.push_back(']');
    return text;
}

std::int8_t narrow_kind(int kind) {
    return kind > INT8_MAX ? static_cast<std::int8_t>(kOtherGateKind)
                           : static_cast<std::int8_t>(kind);
}

}  // namespace

std::string vector_to_string(const std::vector<int>& values) {
    return list_to_string(values.data(), values.size());
}

int gate_name_kind(std::string_view name) {
    // Never destroyed: worker threads of a call still running at exit may read it.
    static const auto& kKinds = *[] {
        auto* kinds = new std::unordered_map<std::string_view, int>();
        for (std::size_t i = 0; i < AllGateNames.size(); ++i) {
            kinds->emplace(AllGateNames[i], static_cast<int>(i));
        }
        return kinds;
    }();
    const auto it = kKinds.find(name);
    return it == kKinds.end() ? kOtherGateKind : it->second;
}

SortKey::SortKey(std::string_view text) {
    if (text.size() <= kInline) {
        std::memcpy(bytes_, text.data(), text.size());
        set_inline_size(text.size());
        return;
    }
    if (text.size() > UINT32_MAX) {
        throw std::length_error("SortKey");
    }
    char* heap = new char[text.size()];
    std::memcpy(heap, text.data(), text.size());
    const auto length = static_cast<std::uint32_t>(text.size());
    std::memcpy(bytes_, &heap, sizeof heap);
    std::memcpy(bytes_ + 8, &length, sizeof length);
    bytes_[kInline] = static_cast<char>(kOnHeap);
}

SortKey::SortKey(SortKey&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.set_inline_size(0);
}

SortKey& SortKey::operator=(const SortKey& other) {
    if (this != &other) {
        *this = SortKey(other.view());
    }
    return *this;
}

SortKey& SortKey::operator=(SortKey&& other) noexcept {
    if (this != &other) {
        release();
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.set_inline_size(0);
    }
    return *this;
}

std::string_view SortKey::view() const {
    if (!on_heap()) {
        return {bytes_, static_cast<unsigned char>(bytes_[kInline])};
    }
    const char* heap = nullptr;
    std::uint32_t length = 0;
    std::memcpy(&heap, bytes_, sizeof heap);
    std::memcpy(&length, bytes_ + 8, sizeof length);
    return {heap, length};
}

void SortKey::release() noexcept {
    if (on_heap()) {
        char* heap = nullptr;
        std::memcpy(&heap, bytes_, sizeof heap);
        delete[] heap;
        set_inline_size(0);
    }
}

ClbitList::ClbitList(const std::vector<int>& bits) {
    if (bits.empty()) {
        return;
    }
    if (bits.size() > static_cast<std::size_t>(INT_MAX)) {
        throw std::length_error("ClbitList");
    }
    block_ = new int[bits.size() + 1];
    block_[0] = static_cast<int>(bits.size());
    std::copy(bits.begin(), bits.end(), block_ + 1);
}

ClbitList& ClbitList::operator=(const ClbitList& other) {
    if (this != &other) {
        *this = ClbitList(other.to_vector());
    }
    return *this;
}

ClbitList& ClbitList::operator=(ClbitList&& other) noexcept {
    if (this != &other) {
        delete[] block_;
        block_ = other.block_;
        other.block_ = nullptr;
    }
    return *this;
}

std::ostream& operator<<(std::ostream& out, const SortKey& key) { return out << key.view(); }

std::string DAGInNode::sort_key() const { return "[]"; }

std::string DAGOutNode::sort_key() const { return "[]"; }

DAGOpNode::DAGOpNode(std::shared_ptr<BaseOperation> operation,
                     QubitList qubit_args,
                     const std::vector<int>& clbit_args)
    : DAGNode(DAGNodeKind::op),
      op(std::move(operation)),
      qargs(std::move(qubit_args)),
      cargs(clbit_args),
      cached_key(list_to_string(qargs.data(), qargs.size())) {
    name_kind = narrow_kind(op == nullptr ? kOtherGateKind : gate_name_kind(op->name));
}

void DAGOpNode::set_op(std::shared_ptr<BaseOperation> operation) {
    op = std::move(operation);
    name_kind = narrow_kind(op == nullptr ? kOtherGateKind : gate_name_kind(op->name));
}

std::string DAGOpNode::sort_key() const { return std::string(cached_key.view()); }

std::string DAGOpNode::repr() const {
    return "DAGOpNode(op=" + op->name + ", qargs=" + list_to_string(qargs.data(), qargs.size()) +
           ", cargs=" + list_to_string(cargs.begin(), cargs.size()) + ")";
}

}  // namespace vexa
