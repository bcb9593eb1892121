#include "optimizer/dag_node.hpp"

#include <charconv>
#include <utility>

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

std::string DAGInNode::sort_key() const { return "[]"; }

std::string DAGOutNode::sort_key() const { return "[]"; }

DAGOpNode::DAGOpNode(std::shared_ptr<BaseOperation> operation,
                     std::vector<int> qubit_args,
                     std::vector<int> clbit_args)
    : DAGNode(DAGNodeKind::op),
      op(std::move(operation)),
      qargs(std::move(qubit_args)),
      cargs(std::move(clbit_args)),
      cached_key(vector_to_string(qargs)) {}

std::string DAGOpNode::sort_key() const { return cached_key; }

std::string DAGOpNode::repr() const {
    return "DAGOpNode(op=" + op->name + ", qargs=" + vector_to_string(qargs) +
           ", cargs=" + vector_to_string(cargs) + ")";
}

}  // namespace vexa
