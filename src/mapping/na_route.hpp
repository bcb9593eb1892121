// The strategy interface of neutral-atom routing and what both strategies share: the copy of the
// device, its operate-area graph and the choice of each logical qubit's home storage site.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base_operation.hpp"
#include "mapping/na_device.hpp"

namespace vexa {

/// A neutral-atom routing strategy. One object serves one routing call: prepared once,
/// executed once. Routing rewrites the targets of the operation objects it is given.
class NARoute {
  public:
    /// Home storage site of each logical qubit that has one.
    std::unordered_map<int, std::string> storage_mapping;
    NAQpuConfig qpu_cfg;
    /// Operate-area couplers whose two ends both lie in the operate area.
    NAGraph graph;
    /// The circuit to route; the objects are shared with the caller.
    OperationList gates_list;
    int qbit_num = 0;
    /// Set by a caller that has just run check_na_config on the count and device it passes to
    /// prepare_data, so that preparing does not check them a second time.
    bool config_checked = false;

    virtual ~NARoute() = default;

    /// Takes the circuit and the device for `num_qubits` logical qubits. Throws
    /// std::invalid_argument as check_na_config (unless config_checked is set),
    /// std::runtime_error "not enough qubits, need <n>, but only <m>" when the storage area
    /// has fewer sites than qubits.
    virtual void prepare_data(int num_qubits,
                              const OperationList& gates,
                              const NAQpuConfig& config) = 0;

    /// The routed circuit in dependency order, and an empty map.
    virtual std::pair<OperationList, std::unordered_map<int, int>> execute_with_order() = 0;

    /// The routed circuit with the strategy's own scheduling; by default that of
    /// execute_with_order.
    virtual OperationList execute_with_opt();

  protected:
    /// The preparation both strategies run: copies, graph, qubit count check.
    void prepare_common(int num_qubits, const OperationList& gates, const NAQpuConfig& config);

    /// Gives logical qubit i the storage site with the i-th lowest readout error (ties by
    /// name); qubits beyond the number of such sites get none.
    void select_storage();

    /// "qubit <q> has no storage mapping: <k> of <n> storage sites have a readout_error
    /// entry" and ", none for <site>" naming the first storage site without one: a home
    /// site needs a readout error, so the message says which entry is missing. For a qubit
    /// outside [0, qbit_num) it says so instead.
    std::string missing_home(int q) const;
};

}  // namespace vexa
