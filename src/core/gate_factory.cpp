#include "core/gate_factory.hpp"

#include <stdexcept>
#include <string>
#include <unordered_map>

#include "core/gate_names.hpp"
#include "core/gates.hpp"
#include "core/non_gate_operations.hpp"

namespace vexa {

namespace {

using Builder = std::shared_ptr<BaseOperation> (*)(std::vector<int>&&, std::vector<double>&&);

const std::unordered_map<std::string_view, Builder>& builders() {
    // Never destroyed: worker threads of a call still running at exit may read it.
    static const std::unordered_map<std::string_view, Builder>& table =
        *new std::unordered_map<std::string_view, Builder>([] {
            std::unordered_map<std::string_view, Builder> map;
#define VEXA_GATE(Class, nm, qubits, herm)                                         \
    map.emplace(gate_name::nm, [](std::vector<int>&& t, std::vector<double>&& a) { \
        return std::shared_ptr<BaseOperation>(                                     \
            std::make_shared<Class>(std::move(t), std::move(a)));                  \
    });
#include "core/gate_table.def"
            map.emplace("sync", [](std::vector<int>&& t, std::vector<double>&& a) {
                return std::shared_ptr<BaseOperation>(
                    std::make_shared<Sync>(std::move(t), std::move(a)));
            });
            map.emplace("measure", [](std::vector<int>&& t, std::vector<double>&&) {
                return std::shared_ptr<BaseOperation>(std::make_shared<Measure>(std::move(t)));
            });
            map.emplace("move", [](std::vector<int>&& t, std::vector<double>&& a) {
                return std::shared_ptr<BaseOperation>(
                    std::make_shared<Move>(std::move(t), std::move(a)));
            });
            map.emplace("reset", [](std::vector<int>&& t, std::vector<double>&& a) {
                return std::shared_ptr<BaseOperation>(
                    std::make_shared<Reset>(std::move(t), std::move(a)));
            });
            return map;
        }());
    return table;
}

}  // namespace

std::shared_ptr<BaseOperation> create_gate(std::string_view name,
                                           std::vector<int> targets,
                                           std::vector<double> arg_value,
                                           bool allow_undefined) {
    const auto& table = builders();
    if (auto it = table.find(name); it != table.end()) {
        return it->second(std::move(targets), std::move(arg_value));
    }
    if (allow_undefined) {
        return std::make_shared<GateOperation>(name, std::move(targets), std::move(arg_value));
    }
    throw std::runtime_error(std::string(name) + " is not supported");
}

}  // namespace vexa
