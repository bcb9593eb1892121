#include "optimizer/block_collection.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>

namespace vexa {

namespace {

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

/// The working state of one collection: in-degrees and match flags by node id, the nodes that
/// are ready but not taken yet, and the work stack of the running pass.
class Collector {
  public:
    Collector(DAGCircuit& dag, const std::set<std::string>& names) : graph_(dag.graph) {
        const std::vector<DAGOpNode*> order = dag.topological_op_nodes();
        in_degree_.assign(graph_.slots.size(), 0);
        match_.assign(graph_.slots.size(), 0);
        for (DAGOpNode* node : order) {
            int degree = 0;
            for (const Edge& e : graph_.slots[node->id].in) {
                degree += is_live_op(e.node) ? 1 : 0;
            }
            in_degree_[node->id] = degree;
            match_[node->id] = names.count(node->op->name) != 0 && well_formed(*node) ? 1 : 0;
            if (degree == 0) {
                pending_.push_back(node);
            }
        }
    }

    bool done() const { return pending_.empty(); }

    /// Takes every ready node that does (or, with `invert`, does not) match, including the
    /// nodes that become ready meanwhile; hands the others back to the pending list.
    Block plain_pass(bool invert) {
        stack_ = std::move(pending_);
        pending_.clear();
        Block block;
        while (!stack_.empty()) {
            DAGOpNode* node = stack_.back();
            stack_.pop_back();
            if ((match_[node->id] != 0) != invert) {
                block.push_back(node);
                release(node);
            } else {
                pending_.push_back(node);
            }
        }
        return block;
    }

    /// The matching pass that closes its block at the first node that would widen it past
    /// `max_width` qubits, or at a matching node that is wider than that by itself.
    Block bounded_pass(std::size_t max_width) {
        stack_ = std::move(pending_);
        pending_.clear();
        Block block;
        std::vector<int> qubits;  // of the block; at most max_width entries
        auto in_block = [&qubits](int q) {
            return std::find(qubits.begin(), qubits.end(), q) != qubits.end();
        };
        while (!stack_.empty()) {
            DAGOpNode* node = stack_.back();
            stack_.pop_back();
            if (match_[node->id] == 0) {
                pending_.push_back(node);
                continue;
            }
            if (node->qargs.size() > max_width) {
                // It can join no block. Consumed here so that the collection moves on, but a
                // block that would go on past it on its wires would hide it from the block's
                // unitary, so the open block ends.
                release(node);
                if (block.empty()) {
                    continue;
                }
                close();
                break;
            }
            std::size_t count = qubits.size();
            bool fits = true;
            for (int q : node->qargs) {
                if (!in_block(q) && ++count > max_width) {
                    fits = false;
                    break;
                }
            }
            if (!fits) {
                pending_.push_back(node);
                close();
                break;
            }
            block.push_back(node);
            for (int q : node->qargs) {
                if (!in_block(q)) {
                    qubits.push_back(q);
                }
            }
            release(node);
        }
        return block;
    }

  private:
    bool is_live_op(int id) const {
        const MultiGraph::NodeSlot& slot = graph_.slots[id];
        return slot.alive && slot.node->is_op();
    }

    /// A gate whose operation type is not the number of its node's wires has no sound matrix
    /// or parity; the DAG never holds a wire twice, so the qargs are distinct.
    static bool well_formed(const DAGOpNode& node) {
        return static_cast<int>(node.op->operation_type) == static_cast<int>(node.qargs.size());
    }

    /// One in-edge of each operation successor is used up; those now ready go on the stack.
    void release(const DAGOpNode* node) {
        for (const Edge& e : graph_.slots[node->id].out) {
            if (is_live_op(e.node) && --in_degree_[e.node] == 0) {
                stack_.push_back(static_cast<DAGOpNode*>(graph_.slots[e.node].node.get()));
            }
        }
    }

    /// Hands the rest of the work stack back, bottom first.
    void close() {
        pending_.insert(pending_.end(), stack_.begin(), stack_.end());
        stack_.clear();
    }

    const MultiGraph& graph_;
    std::vector<int> in_degree_;
    std::vector<char> match_;
    std::vector<DAGOpNode*> pending_;
    std::vector<DAGOpNode*> stack_;
};

/// Union-find root of `q`, with full path compression; a new qubit is its own root.
int find_root(std::unordered_map<int, int>& parent, int q) {
    auto [it, added] = parent.try_emplace(q, q);
    if (added || it->second == q) {
        return q;
    }
    const int root = find_root(parent, it->second);
    parent[q] = root;
    return root;
}

/// Each block's components on disjoint qubits, in the order of their first node; those of at
/// least `min_size` nodes.
std::vector<Block> split_blocks(const std::vector<Block>& blocks, std::size_t min_size) {
    std::vector<Block> result;
    std::unordered_map<int, int> parent;
    std::unordered_map<int, std::size_t> component_of_root;
    for (const Block& block : blocks) {
        parent.clear();
        component_of_root.clear();
        for (const DAGOpNode* node : block) {
            for (std::size_t i = 1; i < node->qargs.size(); ++i) {
                const int a = find_root(parent, node->qargs[0]);
                const int b = find_root(parent, node->qargs[i]);
                if (a != b) {
                    parent[a] = b;
                }
            }
        }
        std::vector<Block> components;
        for (DAGOpNode* node : block) {
            if (node->qargs.empty()) {
                continue;
            }
            const int root = find_root(parent, node->qargs[0]);
            auto [it, added] = component_of_root.try_emplace(root, components.size());
            if (added) {
                components.emplace_back();
            }
            components[it->second].push_back(node);
        }
        for (Block& component : components) {
            if (component.size() >= min_size) {
                result.push_back(std::move(component));
            }
        }
    }
    return result;
}

}  // namespace

std::vector<Block> collect_all_matching_blocks(DAGCircuit& dag,
                                               const std::set<std::string>& names,
                                               std::size_t min_size) {
    Collector collector(dag, names);
    std::vector<Block> blocks;
    while (!collector.done()) {
        collector.plain_pass(true);
        Block block = collector.plain_pass(false);
        if (!block.empty()) {
            blocks.push_back(std::move(block));
        }
    }
    return split_blocks(blocks, min_size);
}

std::vector<Block> collect_interacting_blocks(DAGCircuit& dag,
                                              const std::set<std::string>& names,
                                              std::size_t max_width,
                                              std::size_t min_size) {
    if (max_width == kUnlimited) {
        return collect_all_matching_blocks(dag, names, min_size);
    }
    Collector collector(dag, names);
    std::vector<Block> blocks;
    while (!collector.done()) {
        collector.plain_pass(true);
        Block block = collector.bounded_pass(max_width);
        if (!block.empty()) {
            blocks.push_back(std::move(block));
        }
    }
    return split_blocks(blocks, min_size);
}

}  // namespace vexa
