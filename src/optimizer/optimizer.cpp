#include "optimizer/optimizer.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/non_gate_operations.hpp"
#include "core/stop_point.hpp"
#include "optimizer/cx_commute_optimization.hpp"
#include "optimizer/dag_circuit.hpp"
#include "optimizer/equivalence_pass.hpp"
#include "optimizer/hadamard_gate_reduction.hpp"
#include "optimizer/layer_chunks.hpp"
#include "optimizer/level_one_work.hpp"
#include "optimizer/operation_prefetch.hpp"
#include "optimizer/parallel_ranges.hpp"
#include "optimizer/pass_table.hpp"
#include "optimizer/phase_polynomial_merging.hpp"
#include "optimizer/qubit_renumbering.hpp"
#include "optimizer/rz_commute_optimization.hpp"
#include "optimizer/unitary_synthesis.hpp"
#include "optimizer/walk_origins.hpp"

namespace vexa {

// Never destroyed: worker threads of a call still running at exit may read it.
const std::set<std::string>& RzEquivalentGateNames =
    *new std::set<std::string>({"s", "sdg", "t", "tdg", "z"});

namespace {

using PassList = std::vector<std::pair<const char*, std::function<int()>>>;

/// The bases that the unitary synthesis serves alone.
bool is_synthesis_basis(const BasisGates& basis) {
    // Never destroyed: worker threads of a call still running at exit may read them.
    static const std::set<std::string>& kCzU = *new std::set<std::string>({"cz", "u"});
    static const std::set<std::string>& kCzU3 = *new std::set<std::string>({"cz", "u3"});
    return basis && (*basis == kCzU || *basis == kCzU3);
}

/// Spots the sweep whose steps on the rz side (between the exchange to rz and the exchange
/// back) would, from some step on, see exactly the DAG they saw, and changed nothing in, one
/// sweep before: from there they would change nothing again. Between the two sightings no step
/// may store or remove a node, and the exchange to phase gates and back must write every
/// operation back as it was. Every pass of the optimizer stores or removes a node with each
/// change it makes to an operation (a merge removes the gate merged away, a rewrite stores
/// new nodes), so equal edit counts leave only the exchange to check; the rz-side passes keep
/// nothing of a run, so the same DAG gets the same answer.
class RepeatedTail {
  public:
    explicit RepeatedTail(const PassList& list) {
        const auto index_of = [&list](std::string_view label) {
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (label == list[i].first) {
                    return static_cast<int>(i);
                }
            }
            return -1;
        };
        to_rz_ = index_of("_parameterize");
        from_rz_ = index_of("_deparameterize");
        usable_ = to_rz_ >= 0 && from_rz_ > to_rz_ + 1;
        for (int i = to_rz_ + 1; usable_ && i < from_rz_; ++i) {
            const std::string_view label = list[static_cast<std::size_t>(i)].first;
            usable_ = label == "RzCommuteOptimization" || label == "CxCommuteOptimization" ||
                      label == "PhasePolynomialMerging";
        }
        if (usable_) {
            edits_before_.resize(static_cast<std::size_t>(from_rz_ - to_rz_ - 1));
        }
    }

    /// The step to go on with at step `i`: `i` itself, or the exchange back when the steps
    /// from `i` to it would change nothing.
    std::size_t go_on_at(std::size_t i, const DAGCircuit& dag) const {
        const bool skip =
            usable_ && armed_ && static_cast<int>(i) == quiet_from_ && dag.graph_edits() == edits_;
        return skip ? static_cast<std::size_t>(from_rz_) : i;
    }

    /// Called before step `i` runs.
    void before(std::size_t i, const DAGCircuit& dag) {
        const int step = static_cast<int>(i);
        if (usable_ && step > to_rz_ && step < from_rz_) {
            edits_before_[static_cast<std::size_t>(step - to_rz_ - 1)] = dag.graph_edits();
        }
        exchanges_ = dag.last_exchange().calls;
    }

    /// Called after step `i` ran.
    void after(std::size_t i, const DAGCircuit& dag) {
        if (!usable_) {
            return;
        }
        const int step = static_cast<int>(i);
        const std::uint64_t edits = dag.graph_edits();
        if (step == from_rz_ - 1) {
            // The counts only grow: the steps from the first with the count of now on edited
            // nothing.
            armed_ = false;
            for (int j = to_rz_ + 1; j < from_rz_ && !armed_; ++j) {
                if (edits_before_[static_cast<std::size_t>(j - to_rz_ - 1)] == edits) {
                    armed_ = true;
                    quiet_from_ = j;
                }
            }
            edits_ = edits;
            back_ = 0;
            return;
        }
        if (!armed_ || edits != edits_) {
            armed_ = false;
            return;
        }
        const DAGCircuit::ExchangeRecord& exchange = dag.last_exchange();
        const bool called = exchange.calls != exchanges_;
        if (step == from_rz_) {
            back_ = called ? exchange.renamed : 0;
            armed_ = !called || exchange.restorable;
        } else if (step == to_rz_) {
            // Every phase gate the exchange back made, and no other, turned into its rz again.
            armed_ = (called ? exchange.renamed : 0) == back_;
            back_ = 0;
        } else if (called) {
            armed_ = false;
        }
    }

    /// The steps between sweeps, which run outside the list.
    void after_between(const DAGCircuit& dag) {
        if (dag.graph_edits() != edits_ || dag.last_exchange().calls != exchanges_) {
            armed_ = false;
        }
    }

    /// Remembers the exchange count before the steps between sweeps.
    void before_between(const DAGCircuit& dag) { exchanges_ = dag.last_exchange().calls; }

  private:
    int to_rz_ = -1;
    int from_rz_ = -1;
    bool usable_ = false;
    bool armed_ = false;
    /// The first of the rz-side steps that changed nothing in the last sweep, up to the last.
    int quiet_from_ = -1;
    /// Graph edits before each rz-side step of this sweep.
    std::vector<std::uint64_t> edits_before_;
    std::uint64_t edits_ = 0;
    std::uint64_t exchanges_ = 0;
    std::size_t back_ = 0;
};

/// Whether `label` names a step of a pass list whose changes the edit count and the exchange
/// record show in full (see UnchangedSteps).
bool followed_step(std::string_view label) {
    return label == "InverseCancellation" || label == "AdjacentPhaseOpt" ||
           label == "EquivalencePass" || label == "HadamardGateReduction" ||
           label == "_parameterize" || label == "RzCommuteOptimization" ||
           label == "CxCommuteOptimization" || label == "PhasePolynomialMerging" ||
           label == "_deparameterize";
}

/// Follows steps that must each give the DAG back, field for field, as they found it: no step
/// removed a gate or stored or removed a node, and the exchange of the phase gates to rz and
/// back renamed the same nodes both ways, each time into exactly what the other way writes
/// back. Every change the passes of a list make to an operation comes with a node stored or
/// removed, and only a pass that removed gates builds the DAG anew (which starts the edit
/// count again); so equal edit counts around each step that removed nothing leave the
/// exchange alone to check. The synthesis writes every change as new nodes and never builds
/// the DAG anew.
class UnchangedSteps {
  public:
    /// Starts following, from a DAG taken as unchanged or not.
    void restart(bool unchanged) {
        unchanged_ = unchanged;
        to_rz_ = 0;
    }
    void forget() { unchanged_ = false; }
    /// Whether no step has been seen to change the DAG yet (a renaming may still be open).
    bool following() const { return unchanged_; }
    /// Whether every step since the restart gave the DAG back as it found it.
    bool unchanged() const { return unchanged_ && to_rz_ == 0; }

    /// After the step labelled `label` ran and returned `result`; `edits` and `exchanges` are
    /// the DAG's edit and exchange counts from before it.
    void after(std::string_view label,
               int result,
               const DAGCircuit& dag,
               std::uint64_t edits,
               std::uint64_t exchanges) {
        if (!unchanged_) {
            return;
        }
        const DAGCircuit::ExchangeRecord& exchange = dag.last_exchange();
        if (result != 0 || dag.graph_edits() != edits) {
            unchanged_ = false;
        } else if (exchange.calls == exchanges) {
            return;
        } else if (exchange.calls != exchanges + 1) {
            unchanged_ = false;
        } else if (label == "_parameterize") {
            unchanged_ = exchange.restorable && to_rz_ == 0;
            to_rz_ = exchange.renamed;
        } else if (label == "_deparameterize") {
            // Every rz of a phase gate goes back to its gate, so equal counts leave no other rz
            // renamed.
            unchanged_ = exchange.restorable && exchange.renamed == to_rz_;
            to_rz_ = 0;
        } else {
            unchanged_ = false;
        }
    }

  private:
    bool unchanged_ = false;
    /// Phase gates renamed to rz and not yet back.
    std::size_t to_rz_ = 0;
};

/// Tells whether a sweep gave the DAG back as it found it (see UnchangedSteps). A list with a
/// step of another kind than the followed ones and the synthesis is never called quiet.
class QuietSweep {
  public:
    explicit QuietSweep(const PassList& list) {
        known_ = !list.empty();
        for (const auto& entry : list) {
            const std::string_view label = entry.first;
            known_ = known_ && (followed_step(label) || label == "UnitarySynthesis");
        }
    }

    /// Called as a sweep starts.
    void start() { steps_.restart(known_); }

    /// Called before a step runs.
    void before(const DAGCircuit& dag) {
        edits_ = dag.graph_edits();
        exchanges_ = dag.last_exchange().calls;
    }

    /// Called after the step labelled `label` ran and returned `result`.
    void after(std::string_view label, int result, const DAGCircuit& dag) {
        steps_.after(label, result, dag, edits_, exchanges_);
    }

    /// Whether the sweep that ran last was quiet.
    bool quiet() const { return steps_.unchanged(); }

  private:
    bool known_ = false;
    UnchangedSteps steps_;
    std::uint64_t edits_ = 0;
    std::uint64_t exchanges_ = 0;
};

/// Tells whether the DAG is still, field for field, the one the synthesis's last run left:
/// every step of the list since that run gave it back as it found it (see UnchangedSteps).
class SynthesisWatch {
  public:
    /// The synthesis has just run: the DAG is the one it left.
    void synthesis_ran() { steps_.restart(true); }
    /// The DAG was built anew, or changed outside the list's steps.
    void forget() { steps_.forget(); }
    /// Whether the DAG is the one the synthesis's last run left.
    bool kept() const { return steps_.unchanged(); }

    /// Runs `step`, labelled `label`, on `dag` and follows what it did.
    template <class Step>
    int follow(std::string_view label, const DAGCircuit& dag, const Step& step) {
        const std::uint64_t edits = dag.graph_edits();
        const std::uint64_t exchanges = dag.last_exchange().calls;
        const int result = step();
        if (!steps_.following()) {
            return result;
        }
        if (followed_step(label)) {
            steps_.after(label, result, dag, edits, exchanges);
        } else {
            steps_.forget();
        }
        return result;
    }

  private:
    UnchangedSteps steps_;
};

/// Runs the list in sweeps until a sweep leaves the DAG no smaller (one sweep in fast mode);
/// returns the sum of the steps' results. The first `settled` steps, which would find nothing
/// after `between_sweeps` (or, with `settled_now`, after what ran before the call), are then
/// skipped; with `skip_repeated_tail`, so is a repeated tail (see RepeatedTail). With
/// `quiet_after_between`, tells whether the last sweep followed `between_sweeps` and gave the
/// DAG back as that left it (see QuietSweep).
int run_pass_list(const PassList& list,
                  DAGCircuit& dag,
                  bool fast_mode,
                  OptimizeMetrics* metrics,
                  bool analysis,
                  const std::function<int()>& between_sweeps = {},
                  std::size_t settled = 0,
                  bool settled_now = false,
                  bool skip_repeated_tail = false,
                  bool* quiet_after_between = nullptr) {
    const bool record = metrics != nullptr && analysis;
    int total = 0;
    std::size_t first = settled_now ? settled : 0;
    RepeatedTail tail(skip_repeated_tail ? list : PassList{});
    QuietSweep quiet(quiet_after_between != nullptr ? list : PassList{});
    bool after_between = false;
    while (true) {
        const int before = dag.size();
        quiet.start();
        for (std::size_t i = first; i < list.size(); ++i) {
            const auto& [label, step] = list[i];
            stop_point();
            if (const std::size_t next = tail.go_on_at(i, dag); next != i) {
                i = next - 1;  // the DAG and the tail stay as they are
                continue;
            }
            tail.before(i, dag);
            quiet.before(dag);
            int result;
            if (record && label[0] != '_') {
                auto start = std::chrono::steady_clock::now();
                result = step();
                auto stop = std::chrono::steady_clock::now();
                double ns = static_cast<double>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count());
                metrics->pass_time_ms[label] += ns / 1e6;
                metrics->pass_reduced[label] += result;
            } else {
                result = step();
            }
            total += result;
            tail.after(i, dag);
            quiet.after(label, result, dag);
        }
        if (fast_mode || dag.size() >= before) {
            if (quiet_after_between != nullptr) {
                *quiet_after_between = after_between && quiet.quiet();
            }
            return total;
        }
        first = 0;
        after_between = false;
        if (between_sweeps) {
            tail.before_between(dag);
            total += between_sweeps();
            tail.after_between(dag);
            first = settled;
            after_between = true;
        }
    }
}

/// The sort keys the last run's DAG met, for the next run's DAG to start from (see
/// DAGCircuit::SortKeys): a call on a register meets the keys of the call before it again,
/// and a couple of thousand are new to each DAG at 10^4 gates. One set is kept, taken by
/// whichever run builds next and given back by whichever ends, so runs on several threads
/// never share one.
class KeptSortKeys {
  public:
    /// Sets of more keys are dropped: they belong to calls large enough that what finding
    /// them costs is small beside the call, and are not held between calls.
    static constexpr std::size_t kKeepUpTo = std::size_t{1} << 15;

    /// The kept set, or an empty one; either way none is kept afterwards.
    static DAGCircuit::SortKeys take() {
        KeptSortKeys& kept = instance();
        const std::lock_guard<std::mutex> lock(kept.mutex_);
        return std::exchange(kept.keys_, DAGCircuit::SortKeys{});
    }

    /// Keeps `keys` for the next run, over any set kept now.
    static void keep(DAGCircuit::SortKeys&& keys) {
        if (keys.keys.size() > kKeepUpTo) return;
        KeptSortKeys& kept = instance();
        const std::lock_guard<std::mutex> lock(kept.mutex_);
        kept.keys_ = std::move(keys);
    }

  private:
    static KeptSortKeys& instance() {
        // Never destroyed: a run on another thread may still end while the process exits.
        static KeptSortKeys* const kept = new KeptSortKeys();
        return *kept;
    }

    std::mutex mutex_;
    DAGCircuit::SortKeys keys_;
};

/// The DAG's operations in the default topological order, moved out of their nodes: every
/// caller is done with the DAG, whose nodes then let go of no operation when it is freed.
/// A copy would count a reference up now and down at the teardown, at an operation's counter
/// that lies elsewhere in memory for every gate.
OperationList take_operations_of(DAGCircuit& dag) {
    OperationList result;
    const std::vector<DAGOpNode*>& order = dag.default_op_order();
    result.reserve(order.size());
    for (DAGOpNode* node : order) {
        result.push_back(std::move(node->op));
    }
    return result;
}

}  // namespace

namespace detail {

/// The passes of one level and basis, built once and run on one DAG after another. A pass
/// keeps nothing of a run that could change a later one (the synthesis remembers only what it
/// would compute again), so a run here gives what a run with fresh passes gives.
class PassRunner {
  public:
    PassRunner(int opt_level, bool verbose, const BasisGates& basis_gates)
        : opt_level_(opt_level),
          verbose_(verbose),
          basis_gates_(basis_gates),
          synthesis_basis_(is_synthesis_basis(basis_gates_)),
          // The level-1 steps again, run after the list of a higher level: the passes after
          // them in a sweep (phase-polynomial merging removing the rz between two equal cx, the
          // synthesis writing rotations beside others) leave work for them that the next sweep
          // would do, but fast mode runs no next sweep and a sweep without a net reduction
          // ends the loop.
          finish_with_level_1_(!synthesis_basis_ && opt_level >= 2),
          // The level-2 list: its steps note every change the local work can see (the
          // synthesis of level 3 is left out).
          local_work_follows_touches_(!synthesis_basis_ && opt_level == 2) {
        const PassSetup setup{verbose, basis_gates_, opt_level};
        std::vector<const OptimizationPass*> list_passes;
        std::vector<const OptimizationPass*> finish_passes;
        for (const PassTableEntry& entry : optimizer_pass_table()) {
            const bool wanted = synthesis_basis_ ? entry.alone_for_synthesis_basis
                                                 : (entry.levels >> opt_level & 1u) != 0;
            if (!wanted) {
                continue;
            }
            const std::string_view label = entry.label;
            if (entry.make_pass != nullptr) {
                passes_.push_back(entry.make_pass(setup));
                OptimizationPass* pass = passes_.back().get();
                if (auto* synthesis = dynamic_cast<UnitarySynthesis*>(pass)) {
                    synthesis_listed_ = true;
                    // A sweep after the one whose synthesis settled the DAG often gives it
                    // back untouched; the synthesis then need not compare it with its record.
                    list_.emplace_back(entry.label, [this, synthesis] {
                        const int result = synthesis_watch_.kept()
                                               ? synthesis->run_on_unchanged(dag_, basis_gates_)
                                               : synthesis->run(dag_, basis_gates_);
                        synthesis_watch_.synthesis_ran();
                        return result;
                    });
                } else {
                    if (auto* merging = dynamic_cast<PhasePolynomialMerging*>(pass)) {
                        phase_merging_ = merging;
                    }
                    if (auto* equivalence = dynamic_cast<EquivalencePass*>(pass)) {
                        equivalence_ = equivalence;
                    }
                    if (auto* hadamard = dynamic_cast<HadamardGateReduction*>(pass)) {
                        list_.emplace_back(entry.label, [this, hadamard, label] {
                            return synthesis_watch_.follow(
                                label, dag_, [&] { return run_hadamard(*hadamard); });
                        });
                    } else if (auto* rz = dynamic_cast<RzCommuteOptimization*>(pass)) {
                        list_.emplace_back(entry.label, [this, rz, label] {
                            return synthesis_watch_.follow(
                                label, dag_, [&] { return run_commutation(*rz, rz_window_); });
                        });
                    } else if (auto* cx = dynamic_cast<CxCommuteOptimization*>(pass)) {
                        list_.emplace_back(entry.label, [this, cx, label] {
                            return synthesis_watch_.follow(
                                label, dag_, [&] { return run_commutation(*cx, cx_window_); });
                        });
                    } else {
                        list_.emplace_back(entry.label, [this, pass, label] {
                            return synthesis_watch_.follow(
                                label, dag_, [&] { return pass->run(dag_, basis_gates_); });
                        });
                    }
                }
                list_passes.push_back(pass);
            } else {
                auto convert = entry.convert;
                list_.emplace_back(entry.label, [this, convert, label] {
                    return synthesis_watch_.follow(
                        label, dag_, [&] { return convert(dag_, basis_gates_); });
                });
                list_passes.push_back(nullptr);
            }
            if (finish_with_level_1_ && (entry.levels & 0b10u) != 0) {
                finish_.push_back(list_.back());
                finish_passes.push_back(list_passes.back());
            }
        }
        // A skipped run would miss its line in the log.
        if (!verbose) {
            settled_ = steps_settled_by_local_work(list_passes, passes_);
            finish_settled_ = steps_settled_by_local_work(finish_passes, passes_);
            equivalence_alone_ =
                settled_ > 0 && settled_ + 1 == list_.size() &&
                dynamic_cast<const EquivalencePass*>(list_passes[settled_]) != nullptr;
        }
    }
    // The steps point at this object.
    PassRunner(const PassRunner&) = delete;
    PassRunner& operator=(const PassRunner&) = delete;

    /// One optimization run over one DAG built from `ir`; `given_up`, when not null, is `ir`
    /// itself, freed once the DAG holds its operations.
    OperationList run(const OperationList& ir,
                      bool fast_mode,
                      OptimizeMetrics* metrics,
                      bool analysis,
                      OperationList* given_up = nullptr,
                      int largest_target = -1) {
        // The synthesis writes every block it replaces as new nodes: on circuits of dense
        // two-qubit blocks a run adds a fifth to a half of the nodes the build stored.
        dag_ = DAGCircuit::ir_to_dag(ir,
                                     largest_target,
                                     KeptSortKeys::take(),
                                     synthesis_listed_ ? kSynthesisSpareEighths : 1);
        synthesis_watch_.forget();
        // The first sweep merges rotations all over a fresh DAG; the later ones find a few.
        if (phase_merging_ != nullptr) {
            phase_merging_->expect_few_merges(false);
        }
        hadamard_ran_ = false;
        hadamard_window_.reset();
        rz_window_ = {};
        cx_window_ = {};
        // At level 1 the cancellation and the rotation merging, which walk by node ids, run
        // in the first sweep alone; after it only the local work reads ids, and it can take
        // the gates in the default order instead.
        dag_.keep_node_ids_in_merges(opt_level_ == 1 && equivalence_alone_ && !synthesis_basis_);
        // The level-1 merges (the rotation merging and the local work) never read a node they
        // merged away again.
        dag_.drop_operations_merged_away(opt_level_ == 1 && !synthesis_basis_);
        if (given_up != nullptr) OperationList().swap(*given_up);
        // A sweep that removed gates often exposes more of the same kind behind them (a cx
        // pair around a vanished rotation, nested a few deep); taking those in place spares
        // the whole sweeps that would otherwise peel them one layer at a time.
        bool settled_sweep = false;
        const std::function<int()> local_work = [&] {
            // After the first sweep, a sweep of the equivalence pass alone changed a DAG the
            // local work had left with nothing to do.
            const std::uint64_t edits = dag_.graph_edits();
            int removed = 0;
            if (settled_sweep && equivalence_alone_) {
                removed = remove_local_level_one_work_after_equivalence(dag_, passes_);
            } else if (local_work_follows_touches_) {
                removed = remove_local_level_one_work_after_touches(dag_, passes_);
            } else {
                removed = remove_local_level_one_work(dag_, passes_);
            }
            if (local_work_follows_touches_) {
                // What the DAG noted since the last restart, the work's own changes included,
                // holds everything touched since the Hadamard reduction's run in this sweep.
                const std::vector<int>* touched = dag_.touched_nodes();
                if (hadamard_ran_ && touched != nullptr) {
                    hadamard_window_ = *touched;
                } else {
                    hadamard_window_.reset();
                }
                hadamard_ran_ = false;
                for (CommutationWindow* window : {&rz_window_, &cx_window_}) {
                    if (window->ran && touched != nullptr) {
                        window->touched = *touched;
                    } else {
                        window->touched.reset();
                    }
                    window->ran = false;
                }
                // The work left nothing to do: from here on only the gates next to what the
                // sweep touches can get some.
                dag_.start_noting_touched();
            }
            if (removed != 0 || dag_.graph_edits() != edits) {
                synthesis_watch_.forget();
            }
            settled_sweep = true;
            if (phase_merging_ != nullptr) {
                phase_merging_->expect_few_merges(true);
            }
            return removed;
        };
        int total = 0;
        OperationList result;
        try {
            // A skipped run would miss its line in the log.
            bool quiet_end = false;
            total = run_pass_list(list_,
                                  dag_,
                                  fast_mode,
                                  metrics,
                                  analysis,
                                  local_work,
                                  settled_,
                                  false,
                                  !verbose_,
                                  verbose_ ? nullptr : &quiet_end);
            // A last sweep that gave back the DAG the local work had left with nothing to do
            // ran the equivalence pass on it (the level-1 steps are in the list, and those
            // before it settled) and changed nothing: the local work and that pass would find
            // nothing again.
            if (finish_with_level_1_ && !quiet_end) {
                total += finish_level_one_work(dag_, passes_, basis_gates_, [&](bool after_local) {
                    return run_pass_list(
                        finish_, dag_, true, metrics, analysis, {}, finish_settled_, after_local);
                });
            }
            // The level-1 work above and the taking below change the DAG outside the list.
            synthesis_watch_.forget();
            result = take_operations_of(dag_);
            if (synthesis_basis_ && (opt_level_ >= 2 || !fast_mode)) {
                // The synthesis collects its blocks in node-id order, so the result read back
                // into a fresh DAG (as a later run would) can offer blocks this DAG never did;
                // go on until such a run replaces nothing. Every replacement lowers the
                // two-qubit count, or keeps it and lowers the gate count, so this ends.
                while (true) {
                    dag_ = DAGCircuit::ir_to_dag(result);
                    synthesis_watch_.forget();
                    total += run_pass_list(
                        list_, dag_, false, metrics, analysis, {}, 0, false, !verbose_);
                    OperationList again = take_operations_of(dag_);
                    if (again == result) {
                        break;
                    }
                    result = std::move(again);
                }
            }
        } catch (const WorkStopped&) {
            // Freeing a large DAG takes longer than the caller should wait for a stop.
            discard_after_stop(dag_);
            throw;
        }
        // The last order is taken: every key the DAG met is ranked.
        KeptSortKeys::keep(dag_.take_sort_keys());
        if (verbose_) {
            std::clog << "Optimization total: " << total << " gates reduced\n";
        }
        return result;
    }

  private:
    /// The Hadamard reduction's step: after a sweep in which it ran, when the nodes touched
    /// since are known and the equivalence pass (all that runs before it after the settled
    /// steps) kept every node's id, it looks only near them for its first match.
    int run_hadamard(HadamardGateReduction& hadamard) {
        const bool near = hadamard_window_ && ids_kept_this_sweep();
        const std::vector<int>* touched = near ? dag_.touched_nodes() : nullptr;
        int result = 0;
        if (touched != nullptr) {
            std::vector<int>& window = *hadamard_window_;
            window.insert(window.end(), touched->begin(), touched->end());
            result = hadamard.run_near(dag_, basis_gates_, window);
        } else {
            result = hadamard.run(dag_, basis_gates_);
        }
        hadamard_window_.reset();
        hadamard_ran_ = true;
        return result;
    }

    /// Whether, in the sweep under way, the equivalence pass (all that runs before the
    /// Hadamard reduction after the settled steps) kept every node's id, so that the nodes
    /// noted in the last sweep are the same nodes now.
    bool ids_kept_this_sweep() const {
        return settled_ > 0 && equivalence_ != nullptr && equivalence_->last_replacements() &&
               equivalence_->last_replacements()->empty();
    }

    /// The nodes the DAG noted from before a commutation pass's run in one sweep up to the
    /// local work that followed it (none: not known), and whether it ran since that work.
    struct CommutationWindow {
        bool ran = false;
        std::optional<std::vector<int>> touched;
    };

    /// A commutation step, between the exchange to rz and the one back: after a sweep in which
    /// it ran, when the nodes touched since are known, kept their ids and are few against the
    /// graph, it walks only from the gates whose walks meet them to learn whether it has
    /// anything to do.
    template <class Pass>
    int run_commutation(Pass& pass, CommutationWindow& window) {
        const std::vector<int>* touched = window.touched && ids_kept_this_sweep()
                                              ? dag_.touched_nodes_inside_exchange()
                                              : nullptr;
        if (touched != nullptr) {
            window.touched->insert(window.touched->end(), touched->begin(), touched->end());
        }
        int result = 0;
        if (touched != nullptr && few_enough_touched(dag_, *window.touched)) {
            result = pass.run_near(dag_, basis_gates_, *window.touched);
        } else {
            result = pass.run(dag_, basis_gates_);
        }
        window.touched.reset();
        window.ran = true;
        return result;
    }

    int opt_level_;
    bool verbose_;
    BasisGates basis_gates_;
    bool synthesis_basis_;
    /// Whether the list holds the synthesis, which adds nodes where it replaces blocks.
    bool synthesis_listed_ = false;
    /// The room, in eighths of the nodes built, that a DAG for such a list leaves for them.
    static constexpr std::size_t kSynthesisSpareEighths = 4;
    bool finish_with_level_1_;
    /// Whether the local work between sweeps looks only next to the nodes the DAG noted as
    /// touched since its last run.
    bool local_work_follows_touches_;
    DAGCircuit dag_;
    /// Whether dag_ is the one the synthesis's last run left.
    SynthesisWatch synthesis_watch_;
    std::vector<std::unique_ptr<OptimizationPass>> passes_;
    PassList list_;
    PassList finish_;
    /// Leading steps of list_ and of finish_ skipped right after the local work.
    std::size_t settled_ = 0;
    std::size_t finish_settled_ = 0;
    /// Whether the equivalence pass is all that runs of list_ after the settled steps.
    bool equivalence_alone_ = false;
    /// The list's phase-polynomial merging, told when the sweeps after the first begin.
    PhasePolynomialMerging* phase_merging_ = nullptr;
    EquivalencePass* equivalence_ = nullptr;
    /// Whether the Hadamard reduction ran since the last local work, and the nodes the DAG
    /// noted from before that run up to the local work that followed it (none: not known).
    bool hadamard_ran_ = false;
    std::optional<std::vector<int>> hadamard_window_;
    CommutationWindow rz_window_;
    CommutationWindow cx_window_;
};

}  // namespace detail

namespace {

/// One optimization run over one DAG built from `ir` (see PassRunner::run for `given_up`).
OperationList optimize_ir(const OperationList& ir,
                          int opt_level,
                          bool verbose,
                          const BasisGates& basis_gates,
                          bool fast_mode,
                          OptimizeMetrics* metrics,
                          bool analysis,
                          OperationList* given_up = nullptr,
                          int largest_target = -1) {
    detail::PassRunner runner(opt_level, verbose, basis_gates);
    return runner.run(ir, fast_mode, metrics, analysis, given_up, largest_target);
}

/// One run per chunk of consecutive layers, each on its own thread; the results concatenated
/// in chunk order. Every started thread is joined before anything is returned or thrown, and
/// the first failure in chunk order (of a run, or of starting its thread) is rethrown.
OperationList optimize_in_chunks(const OperationList& work,
                                 std::size_t threads,
                                 int opt_level,
                                 bool verbose,
                                 const BasisGates& basis_gates,
                                 bool fast_mode) {
    const std::vector<int> layers = ir_layers(work, threads);
    // Each worker copies out its own chunk and frees it, with its DAG, before it ends: taking
    // and dropping a reference to every operation is work of the size of the circuit that
    // would otherwise wait on the calling thread.
    const LayerChunkPlan plan(layers, static_cast<int>(threads));
    const std::size_t chunks = plan.chunks();
    std::vector<OperationList> slots(chunks);
    std::vector<std::exception_ptr> failures(chunks);
    std::vector<std::thread> workers;
    workers.reserve(chunks);
    // The workers see the caller's stop flag; the caller polls while it waits for them.
    StopScope* const stop_scope = StopScope::current();
    std::mutex done_mutex;
    std::condition_variable done_signal;
    std::size_t done = 0;
    // Chunks whose run succeeded, in the order they ended, for the handler.
    ChunkResultHandler* const handler = ChunkResultHandler::current();
    std::vector<std::size_t> ready;
    ready.reserve(chunks);
    for (std::size_t i = 0; i < chunks; ++i) {
        try {
            workers.push_back(counted_work_thread([&, i] {
                const StopScopeShare share(stop_scope);
                try {
                    const OperationList chunk = plan.gather(work, layers, i);
                    slots[i] = optimize_ir(
                        chunk, opt_level, verbose, basis_gates, fast_mode, nullptr, false);
                } catch (...) {
                    failures[i] = std::current_exception();
                }
                const std::lock_guard<std::mutex> lock(done_mutex);
                ++done;
                if (!failures[i]) ready.push_back(i);
                done_signal.notify_one();
            }));
        } catch (...) {
            failures[i] = std::current_exception();
            break;
        }
    }
    std::exception_ptr stopped;
    if (stop_scope != nullptr || handler != nullptr) {
        std::unique_lock<std::mutex> lock(done_mutex);
        std::size_t handed = 0;
        const auto to_hand = [&] { return handler != nullptr && handed < ready.size(); };
        while (true) {
            while (to_hand()) {
                const std::size_t chunk = ready[handed++];
                lock.unlock();
                handler->chunk_done(slots[chunk]);
                lock.lock();
            }
            if (done == workers.size()) break;
            if (done_signal.wait_for(lock,
                                     StopScope::kInterval,
                                     [&] { return done == workers.size() || to_hand(); }) ||
                stop_scope == nullptr) {
                continue;
            }
            lock.unlock();
            try {
                stop_scope->poll_now();
            } catch (const WorkStopped&) {
                // The flag is set: the workers stop at their next poll.
                stopped = std::current_exception();
                break;
            }
            lock.lock();
        }
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (stopped) std::rethrow_exception(stopped);
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    std::size_t total = 0;
    for (const OperationList& slot : slots) {
        total += slot.size();
    }
    OperationList result;
    result.reserve(total);
    for (OperationList& slot : slots) {
        std::move(slot.begin(), slot.end(), std::back_inserter(result));
    }
    return result;
}

/// Splits `ir` into the work list and the terminal measurements: those after which no
/// operation acts on any of their qubits and no measurement left in the work list writes one of
/// their classical bits. Returns false, leaving both lists empty, when `ir` holds no
/// measurement: the work is then `ir` itself, which spares a copy of the list held through the
/// whole run. Up to `threads` threads look for a measurement, unless `seen` already tells.
bool hold_out_terminal_measurements(const OperationList& ir,
                                    std::size_t threads,
                                    QubitRenumbering::Seen seen,
                                    OperationList& work,
                                    OperationList& measurements) {
    if (seen == QubitRenumbering::Seen::kNone) return false;
    if (seen == QubitRenumbering::Seen::kUnknown) {
        std::vector<char> found(range_count(ir.size(), threads), 0);
        walk_in_ranges(ir.size(), threads, [&](std::size_t k, std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end && found[k] == 0; ++i) {
                prefetch_object_ahead(ir, i);
                found[k] = ir[i]->name == "measure" ? 1 : 0;
            }
        });
        if (std::find(found.begin(), found.end(), 1) == found.end()) {
            return false;
        }
    }
    PerQubitTable<char> used(ir);
    std::set<int> bits_in_work;
    std::vector<char> held(ir.size(), 0);
    for (std::size_t i = ir.size(); i-- > 0;) {
        stop_point();
        const BaseOperation& op = *ir[i];
        if (op.name == "measure") {
            bool terminal = true;
            for (int q : op.targets) {
                terminal = terminal && used[q] == 0;
            }
            const std::vector<int> bits = classical_bits_of(op);
            for (int c : bits) {
                terminal = terminal && bits_in_work.count(c) == 0;
            }
            held[i] = terminal ? 1 : 0;
            if (!terminal) bits_in_work.insert(bits.begin(), bits.end());
        }
        for (int q : op.targets) {
            used[q] = 1;
        }
    }
    work.reserve(ir.size());
    for (std::size_t i = 0; i < ir.size(); ++i) {
        (held[i] ? measurements : work).push_back(ir[i]);
    }
    return true;
}

/// Cuts `work` just before each measurement into a classical bit that a measurement on another
/// qubit wrote earlier in the list. The DAG orders operations by their qubits only, so two such
/// measurements could swap places inside one piece; piece by piece they keep their order.
std::vector<OperationList> split_at_shared_bits(OperationList work) {
    std::vector<OperationList> pieces(1);
    std::unordered_map<int, int> qubit_of_bit;
    for (auto& op : work) {
        if (op->name == "measure" && op->targets.size() == 1) {
            bool cut = false;
            for (int c : classical_bits_of(*op)) {
                const auto [it, fresh] = qubit_of_bit.try_emplace(c, op->targets[0]);
                cut = cut || (!fresh && it->second != op->targets[0]);
                it->second = op->targets[0];
            }
            if (cut && !pieces.back().empty()) pieces.emplace_back();
        }
        pieces.back().push_back(std::move(op));
    }
    return pieces;
}

}  // namespace

namespace detail {

std::size_t thread_count(std::size_t work_ops,
                         int opt_level,
                         std::size_t num_threads,
                         unsigned hardware,
                         const ChunkThresholds& thresholds) {
    const std::size_t hw = hardware == 0 ? 1 : hardware;
    const std::size_t requested = num_threads == 0 ? hw : num_threads;
    const std::size_t per_thread =
        opt_level == 3 ? thresholds.per_thread_level_3 : thresholds.per_thread_levels_1_2;
    std::size_t m = per_thread == 0 ? work_ops : work_ops / per_thread;
    if (m == 0) {
        m = 1;
    }
    return std::min({m, requested, hw});
}

std::size_t call_thread_count(std::size_t ops, int opt_level, std::size_t num_threads) {
    if (opt_level < 1 || opt_level > 3) {
        return 1;
    }
    return thread_count(
        ops, opt_level, num_threads, std::thread::hardware_concurrency(), ChunkThresholds{});
}

namespace {

/// vexa::optimize's work with the hardware thread count given and, when `runner` is not null,
/// its passes (built for the same level, basis and verbosity) for every serial run; with
/// `survey` (gathered over `ir`), no walk over the targets of its own. `given_up`, when not
/// null, is `ir` itself, which a serial run over the whole list frees once its DAG is built.
OperationList optimize_with(const OperationList& ir,
                            int opt_level,
                            bool verbose,
                            const BasisGates& basis_gates,
                            std::size_t num_threads,
                            bool fast_mode,
                            OptimizeMetrics* metrics,
                            bool analysis,
                            const ChunkThresholds& thresholds,
                            unsigned hardware,
                            PassRunner* runner,
                            const TargetSurvey* survey = nullptr,
                            OperationList* given_up = nullptr) {
    if (opt_level == 0) {
        return ir;
    }
    if (opt_level < 0 || opt_level > 3) {
        throw std::runtime_error("Unsupported optimization level: " + std::to_string(opt_level));
    }
    // The walks before the chunks start may run as wide as the chunks would for the whole list.
    const std::size_t walk_threads =
        thread_count(ir.size(), opt_level, num_threads, hardware, thresholds);
    const QubitRenumbering renumbering =
        survey != nullptr ? QubitRenumbering(ir, *survey) : QubitRenumbering(ir, walk_threads);
    if (renumbering.active()) {
        return renumbering.restore(optimize_with(renumbering.operations(),
                                                 opt_level,
                                                 verbose,
                                                 basis_gates,
                                                 num_threads,
                                                 fast_mode,
                                                 metrics,
                                                 analysis,
                                                 thresholds,
                                                 hardware,
                                                 runner));
    }
    OperationList work;
    OperationList measurements;
    const bool split = hold_out_terminal_measurements(
        ir, walk_threads, renumbering.measurements(), work, measurements);
    OperationList result;
    // Known from the walk above for the one piece that is the whole list.
    const int whole_largest = split ? -1 : renumbering.largest_target();
    const auto optimize_piece = [&](const OperationList& piece, OperationList* piece_given_up) {
        const std::size_t threads =
            thread_count(piece.size(), opt_level, num_threads, hardware, thresholds);
        OperationList optimized;
        if (threads != 1) {
            optimized =
                optimize_in_chunks(piece, threads, opt_level, verbose, basis_gates, fast_mode);
        } else if (runner != nullptr) {
            optimized =
                runner->run(piece, fast_mode, metrics, analysis, piece_given_up, whole_largest);
        } else {
            optimized = optimize_ir(piece,
                                    opt_level,
                                    verbose,
                                    basis_gates,
                                    fast_mode,
                                    metrics,
                                    analysis,
                                    piece_given_up,
                                    whole_largest);
        }
        if (result.empty()) {
            result = std::move(optimized);
        } else {
            result.insert(result.end(), optimized.begin(), optimized.end());
        }
    };
    if (!split) {
        // Without measurements no piece is cut off: the one piece is the whole list.
        optimize_piece(ir, given_up);
    } else {
        for (const OperationList& piece : split_at_shared_bits(std::move(work))) {
            optimize_piece(piece, nullptr);
        }
    }
    result.insert(result.end(), measurements.begin(), measurements.end());
    return result;
}

}  // namespace

OperationList optimize(const OperationList& ir,
                       int opt_level,
                       bool verbose,
                       const BasisGates& basis_gates,
                       std::size_t num_threads,
                       bool fast_mode,
                       OptimizeMetrics* metrics,
                       bool analysis,
                       const ChunkThresholds& thresholds) {
    return optimize_with(ir,
                         opt_level,
                         verbose,
                         basis_gates,
                         num_threads,
                         fast_mode,
                         metrics,
                         analysis,
                         thresholds,
                         std::thread::hardware_concurrency(),
                         nullptr);
}

RepeatedOptimizer::RepeatedOptimizer(int opt_level,
                                     const BasisGates& basis_gates,
                                     std::size_t num_threads,
                                     bool fast_mode)
    : opt_level_(opt_level),
      basis_gates_(basis_gates),
      num_threads_(num_threads),
      fast_mode_(fast_mode),
      hardware_(std::thread::hardware_concurrency()) {
    // An unsupported level is refused by each call, as vexa::optimize refuses it.
    if (opt_level >= 1 && opt_level <= 3) {
        runner_ = std::make_unique<PassRunner>(opt_level, false, basis_gates_);
    }
}

RepeatedOptimizer::~RepeatedOptimizer() = default;

OperationList RepeatedOptimizer::operator()(const OperationList& ir) {
    return optimize_with(ir,
                         opt_level_,
                         false,
                         basis_gates_,
                         num_threads_,
                         fast_mode_,
                         nullptr,
                         false,
                         ChunkThresholds{},
                         hardware_,
                         runner_.get());
}

}  // namespace detail

OperationList optimize(const OperationList& ir,
                       const TargetSurvey& survey,
                       int opt_level,
                       bool verbose,
                       const BasisGates& basis_gates,
                       std::size_t num_threads,
                       bool fast_mode,
                       OptimizeMetrics* metrics,
                       bool analysis) {
    return detail::optimize_with(ir,
                                 opt_level,
                                 verbose,
                                 basis_gates,
                                 num_threads,
                                 fast_mode,
                                 metrics,
                                 analysis,
                                 detail::ChunkThresholds{},
                                 std::thread::hardware_concurrency(),
                                 nullptr,
                                 &survey);
}

OperationList optimize(OperationList&& ir,
                       const TargetSurvey& survey,
                       int opt_level,
                       bool verbose,
                       const BasisGates& basis_gates,
                       std::size_t num_threads,
                       bool fast_mode,
                       OptimizeMetrics* metrics,
                       bool analysis) {
    return detail::optimize_with(ir,
                                 opt_level,
                                 verbose,
                                 basis_gates,
                                 num_threads,
                                 fast_mode,
                                 metrics,
                                 analysis,
                                 detail::ChunkThresholds{},
                                 std::thread::hardware_concurrency(),
                                 nullptr,
                                 &survey,
                                 &ir);
}

OperationList optimize(const OperationList& ir,
                       int opt_level,
                       bool verbose,
                       const BasisGates& basis_gates,
                       std::size_t num_threads,
                       bool fast_mode,
                       OptimizeMetrics* metrics,
                       bool analysis) {
    return detail::optimize(ir,
                            opt_level,
                            verbose,
                            basis_gates,
                            num_threads,
                            fast_mode,
                            metrics,
                            analysis,
                            detail::ChunkThresholds{});
}

}  // namespace vexa
