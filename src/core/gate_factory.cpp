#include "core/gate_factory.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/gate_names.hpp"
#include "core/gates.hpp"
#include "core/non_gate_operations.hpp"
#include "core/packed_name.hpp"

namespace vexa {

namespace {

using Builder = GateBuilder;

// The builders by packed name, open-addressed: the synthesis and the rewrites build most of
// their gates here, and a packed name is found without hashing or comparing text.
struct BuilderTable {
    // Twice the number of names, and more, keeps the probes short.
    static constexpr int kBits = 7;
    static constexpr std::size_t kSize = std::size_t{1} << kBits;

    struct Slot {
        std::uint64_t word = 0;  // 0 marks a free slot
        Builder build = nullptr;
    };
    std::array<Slot, kSize> slots{};

    static std::size_t home(std::uint64_t word) {
        return static_cast<std::size_t>(packed_name_mix(word) >> (64 - kBits));
    }

    void add(std::string_view name, Builder build) {
        if (name.empty() || name.size() > kPackedNameMax) {
            throw std::logic_error(std::string(name) + " does not fit a packed name");
        }
        const std::uint64_t word = packed_name(name);
        std::size_t i = home(word);
        while (slots[i].word != 0) {
            i = (i + 1) & (kSize - 1);
        }
        slots[i] = Slot{word, build};
    }

    Builder find(std::string_view name) const {
        // Every builder's name fits a packed name; a longer one or none at all is none of them.
        if (name.empty() || name.size() > kPackedNameMax) {
            return nullptr;
        }
        const std::uint64_t word = packed_name(name);
        for (std::size_t i = home(word);; i = (i + 1) & (kSize - 1)) {
            if (slots[i].word == word) {
                return slots[i].build;
            }
            if (slots[i].word == 0) {
                return nullptr;
            }
        }
    }
};

BuilderTable build_table() {
    BuilderTable table;
#define VEXA_GATE(Class, nm, qubits, herm)                                       \
    table.add(gate_name::nm, [](std::vector<int>&& t, std::vector<double>&& a) { \
        return std::shared_ptr<BaseOperation>(                                   \
            std::make_shared<Class>(std::move(t), std::move(a)));                \
    });
#include "core/gate_table.def"
    table.add("sync", [](std::vector<int>&& t, std::vector<double>&& a) {
        return std::shared_ptr<BaseOperation>(std::make_shared<Sync>(std::move(t), std::move(a)));
    });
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

GateBuilder gate_builder(std::string_view name) { return builders().find(name); }

std::shared_ptr<BaseOperation> create_gate(std::string_view name,
                                           std::vector<int> targets,
                                           std::vector<double> arg_value,
                                           bool allow_undefined) {
    if (const Builder build = builders().find(name)) {
        return build(std::move(targets), std::move(arg_value));
    }
    if (allow_undefined) {
        return std::make_shared<GateOperation>(name, std::move(targets), std::move(arg_value));
    }
    throw std::runtime_error(std::string(name) + " is not supported");
}

}  // namespace vexa
