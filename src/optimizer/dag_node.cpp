#include "optimizer/dag_node.hpp"

#include <charconv>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/gate_names.hpp"

namespace vexa {

std::string vector_to_string(const std::vector<int>& values) {
    std::string text;
    text.reserve(2 + values.size() * 4);
    text.push_back('[');
    char digits[16];
    for (std::size_t i = 0; i < values.size(); ++i) {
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

std::string DAGInNode::sort_key() const { return "[]"; }

std::string DAGOutNode::sort_key() const { return "[]"; }

DAGOpNode::DAGOpNode(std::shared_ptr<BaseOperation> operation,
                     std::vector<int> qubit_args,
                     std::vector<int> clbit_args)
    : DAGNode(DAGNodeKind::op),
      op(std::move(operation)),
      qargs(std::move(qubit_args)),
      cargs(std::move(clbit_args)),
      cached_key(vector_to_string(qargs)),
      cached_key_hash(std::hash<std::string_view>{}(cached_key)) {
    name_kind =
        static_cast<std::int16_t>(op == nullptr ? kOtherGateKind : gate_name_kind(op->name));
}

void DAGOpNode::set_op(std::shared_ptr<BaseOperation> operation) {
    op = std::move(operation);
    name_kind =
        static_cast<std::int16_t>(op == nullptr ? kOtherGateKind : gate_name_kind(op->name));
}

std::string DAGOpNode::sort_key() const { return cached_key; }

std::string DAGOpNode::repr() const {
    return "DAGOpNode(op=" + op->name + ", qargs=" + vector_to_string(qargs) +
           ", cargs=" + vector_to_string(cargs) + ")";
}

}  // namespace vexa
