// Cutting an operation list into chunks of consecutive circuit layers, which can be optimized
// independently: every operation of a chunk comes after all operations of earlier chunks that
// share a qubit with it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "core/base_operation.hpp"

namespace vexa {

/// Told of each chunk's result on the thread that waits for the chunk workers, as soon as the
/// chunk's worker is done and while others may still run, so that the caller can prepare its
/// part of the result meanwhile. Installed on the constructing thread for its lifetime.
class ChunkResultHandler {
  public:
    ChunkResultHandler();
    virtual ~ChunkResultHandler();
    ChunkResultHandler(const ChunkResultHandler&) = delete;
    ChunkResultHandler& operator=(const ChunkResultHandler&) = delete;

    /// May replace an operation that `result` alone holds by another pointer to an equal
    /// operation: nothing reads the chunk's operations by their addresses afterwards. Must not
    /// throw.
    virtual void chunk_done(OperationList& result) noexcept = 0;

    /// The handler of this thread, or null.
    static ChunkResultHandler* current();

  private:
    ChunkResultHandler* previous_;
};

/// One value per qubit named by `ops`, value-initialized: a vector indexed by qubit when the
/// indices allow it, a hash map otherwise (negative or huge indices, which building the DAG
/// rejects later anyway).
template <typename T>
class PerQubitTable {
  public:
    explicit PerQubitTable(const OperationList& ops) {
        int largest = -1;
        bool dense = true;
        for (const auto& op : ops) {
            for (int q : op->targets) {
                dense = dense && q >= 0;
                largest = std::max(largest, q);
            }
        }
        dense_ = dense && static_cast<std::size_t>(largest) < 4 * ops.size() + 1024;
        if (dense_) {
            dense_values_.assign(static_cast<std::size_t>(largest) + 1, T{});
        }
    }

    /// The value of qubit `q`, which must be a target of one of the operations.
    T& operator[](int q) { return dense_ ? dense_values_[q] : sparse_values_[q]; }

  private:
    bool dense_ = false;
    std::vector<T> dense_values_;
    std::unordered_map<int, T> sparse_values_;
};

/// The as-soon-as-possible layer (from 1) of each operation by its qubits; an operation
/// without targets is in layer 1 and blocks nothing. Up to `threads` threads read `ops`.
std::vector<int> ir_layers(const OperationList& ops, std::size_t threads = 1);

/// The operations of layers c*per+1 .. (c+1)*per in bucket c, per = ceil(max layer /
/// num_chunks); empty buckets dropped. One chunk of everything when num_chunks < 2 or `layers`
/// is empty. `layers` holds one entry per operation, each at least 1.
std::vector<OperationList> split_ir_by_layers(const OperationList& ops,
                                              const std::vector<int>& layers,
                                              int num_chunks);

/// The chunks of split_ir_by_layers described without copying any operation, so that each
/// worker can gather its own chunk (and free it) on its own thread.
class LayerChunkPlan {
  public:
    LayerChunkPlan(const std::vector<int>& layers, int num_chunks);

    /// The number of chunks, at least 1.
    std::size_t chunks() const { return chunk_sizes_.size(); }
    /// The operations of chunk `chunk`, in list order: what split_ir_by_layers puts there.
    /// `ops` and `layers` are those the plan was made for.
    OperationList gather(const OperationList& ops,
                         const std::vector<int>& layers,
                         std::size_t chunk) const;

  private:
    int bucket_of(int layer) const;

    int per_ = 0;  // 0: one bucket of everything
    int buckets_ = 1;
    std::vector<int> bucket_of_chunk_;
    std::vector<std::size_t> chunk_sizes_;
};

}  // namespace vexa
