// Building a DAG: wires, appending and prepending operations, sizes and operation counts.
#include "optimizer/dag_circuit.hpp"

#include <algorithm>
#include <climits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/huge_page_advice.hpp"
#include "core/stop_point.hpp"
#include "optimizer/operation_prefetch.hpp"

namespace vexa {

namespace {

/// Up to this many wires, a build keeps the sort key index of every pair of wires in a table.
constexpr std::size_t kKeyPairWires = 256;
/// A build lays out the table of pairs for a list of at least one operation per this many of
/// its entries: filling an entry is one store, while each two-qubit node of a list without the
/// table formats and hashes its key's text, and a table laid out once is kept for the next
/// call on the same wires.
constexpr std::size_t kKeyPairEntriesPerOperation = 16;

/// Rejects an operation that names one wire twice: its node would be joined to itself and
/// close a cycle, which would silently drop it and everything behind it from every order.
void check_distinct(const std::vector<int>& qargs) {
    for (std::size_t i = 1; i < qargs.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (qargs[i] == qargs[j]) {
                throw std::invalid_argument("duplicate qubit argument " + std::to_string(qargs[i]));
            }
        }
    }
}

}  // namespace

void DAGCircuit::add_wire(int wire) {
    if (wires.count(wire) != 0) {
        throw std::invalid_argument("duplicate wire " + std::to_string(wire));
    }
    auto [in, out] = graph.make_wire_nodes(wire);
    auto* in_ptr = static_cast<DAGInNode*>(in.get());
    auto* out_ptr = static_cast<DAGOutNode*>(out.get());
    wires.insert(wire);
    ++changes_;
    auto [in_id, out_id] = graph.add_nodes(std::move(in), std::move(out));
    input_map[wire] = in_ptr;
    output_map[wire] = out_ptr;
    graph.add_edge(in_id, out_id, wire);
}

void DAGCircuit::add_qubits(int n) {
    if (n <= 0) {
        return;
    }
    for (int i = 0; i < n; ++i) {
        if (wires.count(i) != 0) {
            throw std::invalid_argument("duplicate wire " + std::to_string(i));
        }
    }
    graph.slots.reserve(graph.slots.size() + 2 * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        add_wire(i);
        qubits.push_back(i);
    }
}

template <class Map>
std::vector<int> DAGCircuit::end_ids(const Map& ends, const std::vector<int>& qargs) const {
    check_distinct(qargs);
    std::vector<int> ids;
    ids.reserve(qargs.size());
    for (int q : qargs) {
        ids.push_back(ends.at(q)->id);
    }
    return ids;
}

DAGOpNode* DAGCircuit::store_op_node(std::shared_ptr<BaseOperation> op,
                                     QubitList qargs,
                                     bool by_kind) {
    NodePtr owned = graph.make_op_node(std::move(op), std::move(qargs));
    auto* node = static_cast<DAGOpNode*>(owned.get());
    // Every caller puts the node on its wires next.
    ++changes_;
    graph.add_node(std::move(owned));
    count_node(*node, by_kind);
    return node;
}

DAGOpNode* DAGCircuit::store_built_node(std::shared_ptr<BaseOperation>&& op,
                                        const std::vector<int>& qargs) {
    DAGOpNode* node = graph.add_op_node(std::move(op), qargs.data(), qargs.size());
    ++changes_;
    // Nearly every node is of a kind counted before: its entry is bumped here, without a call.
    const int kind = node->name_kind;
    auto* const entry = kind >= 0 ? count_of_kind_[static_cast<std::size_t>(kind)] : nullptr;
    if (entry != nullptr) {
        ++entry->second;
    } else {
        count_node(*node, true);
    }
    return node;
}

void DAGCircuit::count_node(const DAGOpNode& node, bool by_kind) {
    const int kind = node.name_kind;
    if (!by_kind || kind < 0) {
        increment_op(node.op);
    } else {
        // The first node of a kind enters its name as increment_op would.
        auto*& entry = count_of_kind_[static_cast<std::size_t>(kind)];
        if (entry == nullptr) {
            entry = &*op_counts.try_emplace(node.op->name).first;
        }
        ++entry->second;
    }
}

DAGOpNode* DAGCircuit::apply_operation_back(std::shared_ptr<BaseOperation> op,
                                            std::vector<int> qargs) {
    if (qargs.empty()) {
        qargs = op->targets;
    }
    std::vector<int> outputs = end_ids(output_map, qargs);
    DAGOpNode* node = store_op_node(std::move(op), std::move(qargs));
    graph.insert_node_on_in_edges_multiple(node->id, outputs);
    return node;
}

DAGOpNode* DAGCircuit::apply_operation_front(std::shared_ptr<BaseOperation> op,
                                             std::vector<int> qargs) {
    if (qargs.empty()) {
        qargs = op->targets;
    }
    std::vector<int> inputs = end_ids(input_map, qargs);
    DAGOpNode* node = store_op_node(std::move(op), std::move(qargs));
    graph.insert_node_on_out_edges_multiple(node->id, inputs);
    return node;
}

void DAGCircuit::build_from_operations(const OperationList& ops) { build_from(ops, nullptr); }

bool DAGCircuit::build_from(const OperationList& ops,
                            OperationList* take,
                            const std::vector<int>* key_hint,
                            int expected_largest) {
    const bool expected = expected_largest >= 0;
    bool any_target = expected;
    int largest = expected ? expected_largest : INT_MIN;
    int smallest = expected ? 0 : INT_MAX;
    // The operations lie scattered over the heap, each with its target list in a block of its
    // own: both walks ask for them some steps ahead, or a large list waits on a miss per step.
    for (std::size_t i = 0; !expected && i < ops.size(); ++i) {
        prefetch_operation_ahead(ops, i);
        for (int t : ops[i]->targets) {
            any_target = true;
            largest = std::max(largest, t);
            smallest = std::min(smallest, t);
        }
    }
    if (!any_target) {
        for (const auto& op : ops) {
            apply_operation_back(op, {});
        }
        return true;
    }
    if (largest == INT_MAX) {
        throw std::bad_alloc();  // one wire per index up to INT_MAX cannot be held
    }
    add_qubits(largest + 1);
    // Wires 0..largest exist now; a dense table replaces the map look-ups of
    // apply_operation_back for the whole list, with the same checks in the same order.
    std::vector<int> output_id;
    if (largest >= 0) {
        output_id.resize(static_cast<std::size_t>(largest) + 1);
        for (int w = 0; w <= largest; ++w) {
            output_id[w] = output_map.at(w)->id;
        }
    }
    // Sized for this list, not for the slot storage, which a rebuild keeps at its largest.
    const std::size_t slot_count = graph.slots.size() + ops.size();
    // The slots and their tables get room for an eighth more, or as many eighths as the DAG was
    // made with: the passes' rewrites add nodes (at level 2 the Hadamard reduction adds about a
    // tenth of the graph before a rebuild compacts it), and outgrowing the room would move
    // every slot into a block twice as large, new pages and all. Room never written costs no
    // memory.
    const std::size_t room = slot_count + slot_count / 8 * spare_eighths_;
    graph.slots.reserve(room);
    slot_key_.reserve(room);
    slot_is_op_.reserve(room);
    advise_huge_pages(graph.slots.data(), graph.slots.capacity() * sizeof(MultiGraph::NodeSlot));
    // A node's sort key is the text of its qubits, formatted as the node is made: a node on one
    // wire, or on two of a few hundred, finds its key's index in a table by qubits small enough
    // to stay in the cache, instead of hashing the text into the map of every key met.
    const std::size_t wire_count = largest >= 0 ? static_cast<std::size_t>(largest) + 1 : 0;
    std::vector<int>& key_by_qubits = key_by_qubits_;
    // A rebuild keeps the keys met and their indices, so a table laid out for the same wires
    // still holds what the last build learnt: its keys are found without hashing the text.
    // The table of pairs pays for filling it only when the list is long enough beside it, or
    // when a rebuild finds one laid out for its wires already.
    const bool pairs_kept = key_table_wires_ == wire_count &&
                            key_by_qubits.size() == wire_count + wire_count * wire_count;
    const bool by_pair =
        wire_count <= kKeyPairWires &&
        (wire_count * wire_count <= kKeyPairEntriesPerOperation * ops.size() || pairs_kept);
    const std::size_t table_size = wire_count + (by_pair ? wire_count * wire_count : 0);
    if (key_by_qubits.size() != table_size || key_table_wires_ != wire_count) {
        key_by_qubits.assign(table_size, -1);
        key_table_wires_ = wire_count;
    }
    note_slot_keys();
    // With the largest target given rather than found, each target is checked against it as
    // it is read, and the largest one met must be it.
    const std::size_t first_op_slot = graph.slots.size();
    int largest_met = INT_MIN;
    const auto give_back = [&](std::size_t stored) {
        for (std::size_t j = 0; take != nullptr && j < stored; ++j) {
            auto* node = static_cast<DAGOpNode*>(graph.slots[first_op_slot + j].node.get());
            (*take)[j] = std::move(node->op);
        }
        return false;
    };
    // Every target on a wire of this build, and no change to log: each node is joined after the
    // last node of each of its wires, and the output nodes once at the end, instead of every
    // node taking the edges into the output nodes over from the node before it.
    const bool by_wire_ends = smallest >= 0 && !graph.change_log_on();
    std::vector<int> last;
    if (by_wire_ends) {
        last.resize(wire_count);
        for (std::size_t w = 0; w < wire_count; ++w) {
            const int in_id = input_map.at(static_cast<int>(w))->id;
            last[w] = in_id;
            graph.slots[static_cast<std::size_t>(in_id)].out.clear();
            graph.slots[static_cast<std::size_t>(output_id[w])].in.clear();
        }
    }
    std::vector<int> outputs;
    const auto append_all = [&]() -> bool {
        for (std::size_t i = 0; i < ops.size(); ++i) {
            stop_point();
            prefetch_operation_ahead(ops, i);
            // The node keeps the operation alive, and with it the targets, when it is moved in.
            const std::vector<int>& qargs = ops[i]->targets;
            if (expected) {
                for (int q : qargs) {
                    if (q < 0 || q > largest) {
                        return give_back(i);
                    }
                    largest_met = std::max(largest_met, q);
                }
            }
            if (qargs.size() > 1) {
                check_distinct(qargs);
            }
            if (!by_wire_ends) {
                outputs.clear();
                for (int q : qargs) {
                    outputs.push_back(q >= 0 ? output_id[q] : output_map.at(q)->id);
                }
            }
            DAGOpNode* node = take != nullptr
                                  ? store_built_node(std::move((*take)[i]), qargs)
                                  : store_built_node(std::shared_ptr<BaseOperation>(ops[i]), qargs);
            if (by_wire_ends) {
                graph.append_on_wires(node->id, qargs.data(), qargs.size(), last.data());
            } else {
                graph.insert_node_on_in_edges_multiple(node->id, outputs);
            }
            int* known = nullptr;
            if (qargs.size() == 1) {
                known = &key_by_qubits[static_cast<std::size_t>(qargs[0])];
            } else if (qargs.size() == 2 && by_pair) {
                known = &key_by_qubits[wire_count * (static_cast<std::size_t>(qargs[0]) + 1) +
                                       static_cast<std::size_t>(qargs[1])];
            }
            if (known != nullptr && *known >= 0 && slot_key_.size() + 1 == graph.slots.size()) {
                slot_key_.push_back(*known);
                slot_is_op_.push_back(1);
                continue;
            }
            if (known == nullptr && key_hint != nullptr && i < key_hint->size() &&
                slot_key_.size() + 1 == graph.slots.size()) {
                const int hint = (*key_hint)[i];
                if (hint >= 0 && static_cast<std::size_t>(hint) < sort_keys_.size() &&
                    node->qubits_key() == sort_keys_[static_cast<std::size_t>(hint)]) {
                    slot_key_.push_back(hint);
                    slot_is_op_.push_back(1);
                    continue;
                }
            }
            note_slot_keys();
            if (known != nullptr && slot_key_.size() == graph.slots.size()) {
                *known = slot_key_.back();
            }
        }
        return !expected || largest_met == largest || give_back(ops.size());
    };
    // However the loop ends, the nodes stored stay joined as appending them one by one leaves
    // them.
    try {
        const bool built = append_all();
        if (by_wire_ends) {
            graph.join_wire_outputs(last, output_id);
        }
        return built;
    } catch (...) {
        if (by_wire_ends) {
            graph.join_wire_outputs(last, output_id);
        }
        throw;
    }
}

void DAGCircuit::rebuild_from_operations(const OperationList& ops) {
    clear_for_rebuild();
    build_from(ops, nullptr);
}

void DAGCircuit::rebuild_from_operations(OperationList&& ops) {
    clear_for_rebuild();
    build_from(ops, &ops);
}

void DAGCircuit::rebuild_merging_in_default_order(OperationList&& ops,
                                                  const std::vector<std::size_t>& merged) {
    if (order_at_ != changes_ || !default_order_.sorted() ||
        slot_is_op_.size() != graph.slots.size() || slot_key_.size() != graph.slots.size()) {
        rebuild_from_operations(std::move(ops));
        return;
    }
    // A rebuild numbers the operations in list order after the wire nodes. Kahn's order takes
    // the smallest (rank, id) among the ready nodes, and the list is the old order: of the
    // ready nodes of one rank the one the old order takes next has the smallest new id too, so
    // the new order is the old one renamed, with the three merged nodes taken as one. That
    // holds while every operation keeps its qubits (so the graph its edges and the node its
    // rank), and the wire nodes keep their own id order and share no rank with an operation;
    // all of it is checked below. The old order is read in one walk, by ids and per-slot
    // tables alone: the node objects lie far apart in memory.
    const std::vector<int>& old_ids = default_order_.ids();
    std::vector<int> new_id(graph.slots.size(), RankedOrder::kGone);
    // Per new position, the key of the node there: equal keys mean equal qubits in equal
    // order, so the new graph has the old one's edges, the merged nodes' aside.
    std::vector<int> old_keys;
    old_keys.reserve(ops.size());
    std::size_t op_position = 0;
    std::size_t next_merged = 0;
    int position = 0;
    bool usable = true;
    for (std::size_t p = 0; usable && p < old_ids.size(); ++p) {
        const auto id = static_cast<std::size_t>(old_ids[p]);
        if (slot_is_op_[id] == 0) continue;
        new_id[id] = position++;
        old_keys.push_back(slot_key_[id]);
        if (next_merged < merged.size() && merged[next_merged] == op_position) {
            // The other two of the three come right after it in the whole order too.
            usable = p + 2 < old_ids.size() &&
                     slot_is_op_[static_cast<std::size_t>(old_ids[p + 1])] != 0 &&
                     slot_is_op_[static_cast<std::size_t>(old_ids[p + 2])] != 0;
            if (!usable) break;
            new_id[static_cast<std::size_t>(old_ids[p + 1])] = RankedOrder::kMergedAway;
            new_id[static_cast<std::size_t>(old_ids[p + 2])] = RankedOrder::kMergedAway;
            p += 2;
            op_position += 3;
            ++next_merged;
            continue;
        }
        ++op_position;
    }
    usable = usable && next_merged == merged.size() && op_position == default_order_.ops().size() &&
             old_keys.size() == ops.size();
    std::vector<std::pair<int, std::pair<int, int>>> old_wires;
    if (usable) {
        for (const auto& [wire, node] : input_map) {
            old_wires.push_back({wire, {node->id, output_map.at(wire)->id}});
        }
    }
    RankedOrder order = std::move(default_order_);
    const std::size_t count = ops.size();
    // The keys met are kept over the rebuild, so each operation's key is most likely the one
    // its old node had; and the wires are most likely those of the old DAG, which spares the
    // walk over every operation for the largest target (else the build is done again).
    const std::vector<int>* key_hint = old_keys.size() == count ? &old_keys : nullptr;
    const int old_largest = wires.empty() ? -1 : *wires.rbegin();
    clear_for_rebuild();
    if (!build_from(ops, &ops, key_hint, old_largest)) {
        clear_for_rebuild();
        build_from(ops, &ops, key_hint);
    }
    if (!usable || graph.slots.size() < count || slot_key_.size() != graph.slots.size() ||
        slot_is_op_.size() != graph.slots.size()) {
        return;
    }
    const std::size_t first = graph.slots.size() - count;
    for (int& id : new_id) {
        if (id >= 0) id += static_cast<int>(first);
    }
    // The wire nodes first, all of one key, and no operation of that key.
    const int wire_key = first > 0 ? slot_key_[0] : -1;
    for (std::size_t i = 0; usable && i < graph.slots.size(); ++i) {
        const bool op = i >= first;
        usable = (slot_is_op_[i] != 0) == op && (slot_key_[i] == wire_key) != op &&
                 (!op || slot_key_[i] == old_keys[i - first]);
    }
    // Each wire kept under its own ids, in their old order.
    std::vector<std::pair<int, int>> wire_ids;
    std::size_t wires_found = 0;
    for (const auto& [wire, ends] : old_wires) {
        const auto in = input_map.find(wire);
        if (in == input_map.end()) continue;
        ++wires_found;
        new_id[static_cast<std::size_t>(ends.first)] = in->second->id;
        new_id[static_cast<std::size_t>(ends.second)] = output_map.at(wire)->id;
        wire_ids.emplace_back(ends.first, in->second->id);
        wire_ids.emplace_back(ends.second, output_map.at(wire)->id);
    }
    usable = usable && wires_found == input_map.size();
    std::sort(wire_ids.begin(), wire_ids.end());
    for (std::size_t i = 1; usable && i < wire_ids.size(); ++i) {
        usable = wire_ids[i - 1].second < wire_ids[i].second;
    }
    if (usable && order.rename(graph, new_id, slot_is_op_)) {
        default_order_ = std::move(order);
        graph.start_change_log(graph.slots.size() / 4 + 1024);
        order_at_ = changes_;
    }
}

void DAGCircuit::clear_for_rebuild() {
    MultiGraph kept = std::move(graph);
    // A key depends on the qubits alone, and the operations put back are mostly those the DAG
    // held, so the keys it met and their ranks stay good: kept, they spare the next order
    // finding, copying and ranking every key again. A key no node holds any more only leaves a
    // gap between ranks, and the orders compare ranks, never count them.
    std::vector<std::string> keys = std::move(sort_keys_);
    auto key_index = std::move(sort_key_index_);
    std::vector<int> key_rank = std::move(sort_key_rank_);
    PhaseExchangePool pool = std::move(exchange_pool_);
    // The per-slot tables keep their storage for the build, which fills them again.
    std::vector<int> slot_key = std::move(slot_key_);
    std::vector<char> slot_is_op = std::move(slot_is_op_);
    std::vector<int> key_by_qubits = std::move(key_by_qubits_);
    const std::size_t key_table_wires = key_table_wires_;
    const std::size_t spare_eighths = spare_eighths_;
    const bool drop_merged_ops = drop_merged_ops_;
    // The large blocks go before the nodes: freeing (or asking for) a large block first sorts
    // every small block freed before it back into the heap, and the nodes free a small block
    // per node on three or more wires, which the build asks for again right away, cheaply
    // while they have not been sorted back.
    *this = DAGCircuit();
    kept.clear_keeping_storage();
    graph = std::move(kept);
    exchange_pool_ = std::move(pool);
    sort_keys_ = std::move(keys);
    sort_key_index_ = std::move(key_index);
    sort_key_rank_ = std::move(key_rank);
    slot_key.clear();
    slot_is_op.clear();
    slot_key_ = std::move(slot_key);
    slot_is_op_ = std::move(slot_is_op);
    key_by_qubits_ = std::move(key_by_qubits);
    key_table_wires_ = key_table_wires;
    spare_eighths_ = spare_eighths;
    drop_merged_ops_ = drop_merged_ops;
}

DAGCircuit DAGCircuit::ir_to_dag(const OperationList& ops) {
    DAGCircuit dag;
    dag.build_from_operations(ops);
    return dag;
}

DAGCircuit DAGCircuit::ir_to_dag(const OperationList& ops, int largest_target) {
    if (largest_target < 0) return ir_to_dag(ops);
    DAGCircuit dag;
    if (dag.build_from(ops, nullptr, nullptr, largest_target)) return dag;
    // The targets were not as told: the build without it finds them.
    return ir_to_dag(ops);
}

DAGCircuit DAGCircuit::ir_to_dag(const OperationList& ops,
                                 int largest_target,
                                 SortKeys&& keys,
                                 std::size_t spare_eighths) {
    DAGCircuit dag;
    dag.sort_keys_ = std::move(keys.keys);
    dag.sort_key_index_ = std::move(keys.index);
    dag.sort_key_rank_ = std::move(keys.rank);
    dag.key_by_qubits_ = std::move(keys.by_qubits);
    dag.key_table_wires_ = keys.table_wires;
    // Every key must be ranked, as a DAG's own are once it has sorted: the orders read ranks.
    if (dag.sort_key_rank_.size() != dag.sort_keys_.size() ||
        dag.sort_key_index_.size() < 2 * dag.sort_keys_.size()) {
        dag = DAGCircuit();
    }
    dag.spare_eighths_ = spare_eighths;
    if (largest_target < 0) {
        dag.build_from_operations(ops);
        return dag;
    }
    if (dag.build_from(ops, nullptr, nullptr, largest_target)) return dag;
    // The targets were not as told: the build without it finds them, from the same keys.
    dag.clear_for_rebuild();
    dag.build_from_operations(ops);
    return dag;
}

DAGCircuit::SortKeys DAGCircuit::take_sort_keys() {
    SortKeys keys;
    keys.keys = std::move(sort_keys_);
    keys.index = std::move(sort_key_index_);
    keys.rank = std::move(sort_key_rank_);
    keys.by_qubits = std::move(key_by_qubits_);
    keys.table_wires = key_table_wires_;
    sort_keys_.clear();
    sort_key_index_.clear();
    sort_key_rank_.clear();
    key_by_qubits_.clear();
    key_table_wires_ = 0;
    return keys;
}

DAGCircuit DAGCircuit::circuit_to_dag(const QuantumCircuit& circuit) {
    DAGCircuit dag = ir_to_dag(circuit.get_operations());
    for (int w = dag.width(); w < circuit.num_qubits(); ++w) {
        dag.add_wire(w);
        dag.qubits.push_back(w);
    }
    return dag;
}

int DAGCircuit::size() const { return graph.live_count - 2 * width(); }

int DAGCircuit::depth() const { return std::max(graph.dag_longest_path_length() - 1, 0); }

int DAGCircuit::width() const { return static_cast<int>(wires.size()); }

void DAGCircuit::increment_op(const std::shared_ptr<BaseOperation>& op) { ++op_counts[op->name]; }

void DAGCircuit::decrement_op(const std::shared_ptr<BaseOperation>& op) {
    auto it = op_counts.find(op->name);
    if (it == op_counts.end()) {
        return;
    }
    if (it->second <= 1) {
        op_counts.erase(it);
        count_of_kind_.fill(nullptr);
    } else {
        --it->second;
    }
}

}  // namespace vexa
