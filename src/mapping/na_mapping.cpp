/*
 * Validates the move mode, the device and each operation before any routing, then builds the
 * strategy the move flag selects, prepares it with the already-checked configuration and returns
 * either its own scheduling or its dependency-order result.
 */
#include "mapping/na_mapping.hpp"

#include <memory>
#include <stdexcept>

#include "mapping/na_default_route.hpp"
#include "mapping/na_single_route.hpp"

namespace vexa {

namespace {

// Neither strategy can place an operation on no qubit, on three or more, or on one atom twice.
void check_operations(const OperationList& gates_list) {
    for (const auto& op : gates_list) {
        // A sync operation is exempt from every target check below.
        if (op->name == "sync") {
            continue;
        }
        // A MOVE in the logical circuit would be routed as a gate on its logical qubit and
        // read back with site indices it never had.
        if (op->name == "move" || op->operation_type == MOVE) {
            throw std::invalid_argument(
                "operation " + op->name +
                " is a MOVE: MOVE operations are placed by routing, not given in the circuit");
        }
        const auto& targets = op->targets;
        if (targets.empty()) {
            throw std::invalid_argument("operation " + op->name + " has no targets");
        }
        if (targets.size() > 2) {
            throw std::invalid_argument("operation " + op->name + " has " +
                                        std::to_string(targets.size()) +
                                        " targets; neutral-atom routing takes one or two");
        }
        if (targets.size() == 2 && targets[0] == targets[1]) {
            throw std::invalid_argument("operation " + op->name + " names qubit " +
                                        std::to_string(targets[0]) + " twice");
        }
    }
}

}  // namespace

OperationList na_mapping(const OperationList& gates_list,
                         const NAQpuConfig& qpu_cfg,
                         int qbit_num,
                         bool na_support_move,
                         const std::string& na_mapping_type,
                         bool optimize) {
    // The mode check runs first, so an unsupported type is reported even when the device or
    // circuit is also invalid.
    if (na_support_move && na_mapping_type != "default") {
        throw std::invalid_argument("na_mapping_type '" + na_mapping_type +
                                    "' is not supported by the C++ backend; only 'default' is "
                                    "available");
    }
    // Both checks only read their inputs, so a failure here leaves every operation's targets
    // untouched.
    check_na_config(qbit_num, qpu_cfg);
    check_operations(gates_list);

    std::unique_ptr<NARoute> route;
    if (na_support_move) {
        route = std::make_unique<NADefaultRoute>();
    } else {
        route = std::make_unique<NASingleRoute>();
    }
    // check_na_config has just run on this very count and device, so prepare_common skips its
    // second check.
    route->config_checked = true;
    route->prepare_data(qbit_num, gates_list, qpu_cfg);
    if (optimize) {
        // NASingleRoute declares no override, so it gets NARoute's default: the dependency-order
        // result.
        return route->execute_with_opt();
    }
    // The map half of the pair is dropped.
    return route->execute_with_order().first;
}

}  // namespace vexa
