#include "optimizer/dag_node.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/gate_names.hpp"
#include "core/packed_name.hpp"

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

/// list_to_string's text as a sort key, formatted on the stack for the lists of up to three
/// qubits that nearly every node has: a node is made per gate, and each rebuild of a DAG makes
/// them all again.
SortKey list_key(const int* values, std::size_t count) {
    constexpr std::size_t kStackValues = 3;
    if (count > kStackValues) {
        return SortKey(list_to_string(values, count));
    }
    // "[", then per value at most 11 characters and a separator of 2, then "]".
    char text[2 + kStackValues * 13];
    char* end = text;
    *end++ = '[';
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) {
            *end++ = ',';
            *end++ = ' ';
        }
        // The last byte stays free for the bracket.
        end = std::to_chars(end, text + sizeof text - 1, values[i]).ptr;
    }
    *end = ']';
    return SortKey(std::string_view(text, static_cast<std::size_t>(end + 1 - text)));
}

std::int8_t narrow_kind(int kind) {
    return kind > INT8_MAX ? static_cast<std::int8_t>(kOtherGateKind)
                           : static_cast<std::int8_t>(kind);
}

}  // namespace

std::string vector_to_string(const std::vector<int>& values) {
    return list_to_string(values.data(), values.size());
}

namespace {

/// The gate names of one to kPackedNameMax bytes (every one today), each packed into one word
/// with its length, in an open-addressed table: a node is classed at every build of a DAG, and
/// a look-up here is a few fixed-width loads, a multiply and a word compare or two instead of
/// hashing the text for a map. Other names, and any past half the table, are kept in a map.
class GateKindTable {
  public:
    GateKindTable() {
        for (std::size_t i = 0; i < AllGateNames.size(); ++i) {
            const std::string& name = AllGateNames[i];
            // A name listed twice keeps its first index, as a map's emplace does.
            if (find(name) != kOtherGateKind) {
                continue;
            }
            const int kind = static_cast<int>(i);
            if (name.empty() || name.size() > kPackedNameMax || 2 * (placed_ + 1) > kEntries) {
                others_.emplace(name, kind);
                continue;
            }
            const std::uint64_t word = packed_name(name);
            std::size_t at = first_entry(word);
            while (entries_[at].word != 0) {
                at = (at + 1) % kEntries;
            }
            entries_[at] = Entry{word, kind};
            ++placed_;
        }
    }

    int find(std::string_view name) const {
        if (!name.empty() && name.size() <= kPackedNameMax) {
            // The packed word holds the length, so equal words are equal names.
            const std::uint64_t word = packed_name(name);
            for (std::size_t at = first_entry(word);; at = (at + 1) % kEntries) {
                const Entry& entry = entries_[at];
                if (entry.word == word) {
                    return entry.kind;
                }
                if (entry.word == 0) {
                    break;
                }
            }
        }
        return others_.empty() ? kOtherGateKind : find_other(name);
    }

  private:
    // Kept at most half full, so that every probe ends soon at an empty entry.
    static constexpr std::size_t kEntries = 256;

    struct Entry {
        std::uint64_t word = 0;  // packed_name of the name, never 0; 0 for an empty entry
        int kind = kOtherGateKind;
    };

    /// Out of line, so that the look-ups the table answers set up no frame for the map's.
    [[gnu::noinline]] int find_other(std::string_view name) const {
        const auto it = others_.find(name);
        return it == others_.end() ? kOtherGateKind : it->second;
    }
    static std::size_t first_entry(std::uint64_t word) {
        return static_cast<std::size_t>((word * 0x9E3779B97F4A7C15ull) >> 56);
    }

    Entry entries_[kEntries];
    std::size_t placed_ = 0;
    std::unordered_map<std::string_view, int> others_;
};

}  // namespace

namespace {

/// Made out of line: inlined, the table's construction gives every look-up the frame of a
/// large function to set up and take down, which costs more than the look-up itself.
[[gnu::noinline]] const GateKindTable* make_gate_kind_table() {
    // Never destroyed: worker threads of a call still running at exit may read it.
    return new GateKindTable();
}

}  // namespace

int gate_name_kind(std::string_view name) {
    static const GateKindTable* const kKinds = make_gate_kind_table();
    return kKinds->find(name);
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

std::ostream& operator<<(std::ostream& out, const SortKey& key) { return out << key.view(); }

std::string DAGNode::sort_key() const { return std::string(sort_key_text().view()); }

DAGOpNode::DAGOpNode(std::shared_ptr<BaseOperation> operation,
                     QubitList qubit_args,
                     const std::vector<int>& clbit_args)
    : DAGNode(DAGNodeKind::op),
      op(std::move(operation)),
      qargs(clbit_args.empty() && qubit_args.clbit_count() == 0
                ? std::move(qubit_args)
                : QubitList(
                      qubit_args.data(), qubit_args.size(), clbit_args.data(), clbit_args.size())) {
    name_kind = narrow_kind(op == nullptr ? kOtherGateKind : gate_name_kind(op->name));
}

void DAGOpNode::set_op(std::shared_ptr<BaseOperation> operation) {
    op = std::move(operation);
    name_kind = narrow_kind(op == nullptr ? kOtherGateKind : gate_name_kind(op->name));
}

SortKey DAGOpNode::qubits_key() const { return list_key(qargs.data(), qargs.size()); }

std::string DAGOpNode::repr() const {
    return "DAGOpNode(op=" + op->name + ", qargs=" + list_to_string(qargs.data(), qargs.size()) +
           ", cargs=" + list_to_string(cargs().begin(), cargs().size()) + ")";
}

}  // namespace vexa
