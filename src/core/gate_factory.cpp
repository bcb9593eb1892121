/*
 * Maps a gate name to a function that builds an operation object of the matching class. A single
 * table is filled once, on first use: it holds one builder per entry of the gate list plus four
 * non-gate operations. gate_builder hands callers the function pointer stored in that table, and
 * create_gate calls it directly. For a name the table lacks, create_gate builds a generic
 * GateOperation or throws.
 */
#include "core/gate_factory.hpp"

#include <stdexcept>
#include <string>

#include "core/gate_names.hpp"
#include "core/gates.hpp"
#include "core/non_gate_operations.hpp"
#include "core/packed_name.hpp"

namespace vexa {

namespace {

// The synthesis and the rewrites build most of their gates here: twice the number of names,
// and more, keeps the probes short.
using BuilderTable = PackedNameTable<GateBuilder, 7>;

BuilderTable build_table() {
    BuilderTable table;
// Each lambda captures nothing, so it converts to the plain function pointer GateBuilder. The
// macro expands once per entry of gate_table.def.
#define VEXA_GATE(Class, nm, qubits, herm)                                       \
    table.add(gate_name::nm, [](std::vector<int>&& t, std::vector<double>&& a) { \
        return std::shared_ptr<BaseOperation>(                                   \
            std::make_shared<Class>(std::move(t), std::move(a)));                \
    });
#include "core/gate_table.def"
    table.add("sync", [](std::vector<int>&& t, std::vector<double>&& a) {
        return std::shared_ptr<BaseOperation>(std::make_shared<Sync>(std::move(t), std::move(a)));
    });
    // The values are discarded, and the Measure object is built from the targets alone.
    table.add("measure", [](std::vector<int>&& t, std::vector<double>&&) {
        return std::shared_ptr<BaseOperation>(std::make_shared<Measure>(std::move(t)));
    });
    table.add("move", [](std::vector<int>&& t, std::vector<double>&& a) {
        return std::shared_ptr<BaseOperation>(std::make_shared<Move>(std::move(t), std::move(a)));
    });
    table.add("reset", [](std::vector<int>&& t, std::vector<double>&& a) {
        return std::shared_ptr<BaseOperation>(std::make_shared<Reset>(std::move(t), std::move(a)));
    });
    return table;
}

const BuilderTable& builders() {
    // Plain data, so nothing is destroyed at exit while worker threads of a call still running
    // may read it.
    static const BuilderTable table = build_table();
    return table;
}

}  // namespace

GateBuilder gate_builder(std::string_view name) {
    const GateBuilder* build = builders().find(name);
    return build == nullptr ? nullptr : *build;
}

std::shared_ptr<BaseOperation> create_gate(std::string_view name,
                                           std::vector<int> targets,
                                           std::vector<double> arg_value,
                                           bool allow_undefined) {
    // An unknown name falls through in order: a generic GateOperation keeping the name when
    // allow_undefined is set, otherwise an error that quotes the name.
    if (const GateBuilder* build = builders().find(name)) {
        return (*build)(std::move(targets), std::move(arg_value));
    }
    if (allow_undefined) {
        return std::make_shared<GateOperation>(name, std::move(targets), std::move(arg_value));
    }
    throw std::runtime_error(std::string(name) + " is not supported");
}

}  // namespace vexa
