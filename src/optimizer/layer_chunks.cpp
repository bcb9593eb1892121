#include "optimizer/layer_chunks.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <span>
#include <unordered_map>

#include "optimizer/operation_prefetch.hpp"
#include "optimizer/parallel_ranges.hpp"

namespace vexa {

namespace {

[[gnu::tls_model("initial-exec")]] thread_local ChunkResultHandler* current_handler = nullptr;

}  // namespace

ChunkResultHandler::ChunkResultHandler() : previous_(current_handler) { current_handler = this; }

ChunkResultHandler::~ChunkResultHandler() { current_handler = previous_; }

ChunkResultHandler* ChunkResultHandler::current() { return current_handler; }

namespace {

/// The targets of one operation copied out of its object, when there are at most three, so
/// that the serial walk reads one array in order instead of objects all over the heap.
struct CopiedTargets {
    /// The number of targets, or kWide when the walk must read the object.
    int count;
    int qubits[3];
};

constexpr int kWide = -1;

}  // namespace

std::vector<int> ir_layers(const OperationList& ops, std::size_t threads) {
    // Copied on the threads, in ranges; with one range the walk reads the objects itself.
    std::unique_ptr<CopiedTargets[]> copied;
    // The ids PerQubitTable would keep in a table by id; where an id is kept changes no layer.
    const std::size_t dense_bound = 4 * ops.size() + 1024;
    // Whether the copying ranges saw only ids that the table by id holds, and the largest.
    bool all_dense = false;
    int largest = -1;
    const std::size_t ranges = range_count(ops.size(), threads);
    if (ranges > 1) {
        copied.reset(new CopiedTargets[ops.size()]);
        std::vector<int> range_largest(ranges, -1);
        std::vector<char> range_dense(ranges, 1);
        walk_in_ranges(ops.size(), threads, [&](std::size_t k, std::size_t begin, std::size_t end) {
            int most = -1;
            bool dense_ids = true;
            for (std::size_t i = begin; i < end; ++i) {
                prefetch_operation_ahead(ops, i);
                const std::vector<int>& targets = ops[i]->targets;
                CopiedTargets& entry = copied[i];
                entry.count = targets.size() <= 3 ? static_cast<int>(targets.size()) : kWide;
                for (int t = 0; t < entry.count; ++t) entry.qubits[t] = targets[t];
                for (int q : targets) {
                    most = std::max(most, q);
                    dense_ids = dense_ids && q >= 0;
                }
            }
            range_largest[k] = most;
            range_dense[k] = dense_ids ? 1 : 0;
        });
        largest = *std::max_element(range_largest.begin(), range_largest.end());
        all_dense = std::find(range_dense.begin(), range_dense.end(), 0) == range_dense.end() &&
                    largest >= 0 && static_cast<std::size_t>(largest) < dense_bound;
    }
    std::vector<int> layers(ops.size(), 0);
    std::vector<int> dense;
    std::unordered_map<int, int> sparse;
    const auto walk = [&](const auto& last) {
        for (std::size_t i = 0; i < ops.size(); ++i) {
            std::span<const int> targets;
            if (copied && copied[i].count != kWide) {
                targets = std::span<const int>(copied[i].qubits,
                                               static_cast<std::size_t>(copied[i].count));
            } else {
                if (!copied) prefetch_operation_ahead(ops, i);
                targets = ops[i]->targets;
            }
            if (targets.empty()) {
                layers[i] = 1;
                continue;
            }
            int layer = 0;
            for (int q : targets) {
                layer = std::max(layer, last(q));
            }
            ++layer;
            for (int q : targets) {
                last(q) = layer;
            }
            layers[i] = layer;
        }
    };
    if (all_dense) {
        // Every id was seen: one table of the right size, read without checks.
        dense.assign(static_cast<std::size_t>(largest + 1), 0);
        int* const by_id = dense.data();
        walk([by_id](int q) -> int& { return by_id[q]; });
        return layers;
    }
    // Otherwise the table grows as the ids come: one pass over the operations instead of a
    // first one for the largest id.
    walk([&](int q) -> int& {
        const auto at = static_cast<std::size_t>(q);
        if (q < 0 || at >= dense_bound) return sparse[q];
        if (at >= dense.size()) dense.resize(std::min(dense_bound, std::max(2 * at, at + 64)), 0);
        return dense[at];
    });
    return layers;
}

std::vector<OperationList> split_ir_by_layers(const OperationList& ops,
                                              const std::vector<int>& layers,
                                              int num_chunks) {
    const LayerChunkPlan plan(layers, num_chunks);
    std::vector<OperationList> chunks;
    chunks.reserve(plan.chunks());
    for (std::size_t c = 0; c < plan.chunks(); ++c) {
        chunks.push_back(plan.gather(ops, layers, c));
    }
    return chunks;
}

LayerChunkPlan::LayerChunkPlan(const std::vector<int>& layers, int num_chunks) {
    if (num_chunks < 2 || layers.empty()) {
        bucket_of_chunk_.push_back(0);
        chunk_sizes_.push_back(layers.size());
        return;
    }
    const int max_layer = *std::max_element(layers.begin(), layers.end());
    per_ = (max_layer + num_chunks - 1) / num_chunks;
    buckets_ = num_chunks;
    std::vector<std::size_t> sizes(static_cast<std::size_t>(num_chunks), 0);
    for (int layer : layers) {
        ++sizes[static_cast<std::size_t>(bucket_of(layer))];
    }
    for (int b = 0; b < num_chunks; ++b) {
        if (sizes[static_cast<std::size_t>(b)] != 0) {
            bucket_of_chunk_.push_back(b);
            chunk_sizes_.push_back(sizes[static_cast<std::size_t>(b)]);
        }
    }
}

int LayerChunkPlan::bucket_of(int layer) const {
    if (per_ == 0) {
        return 0;
    }
    const int c = (layer - 1) / per_;
    return c >= buckets_ ? buckets_ - 1 : c;
}

OperationList LayerChunkPlan::gather(const OperationList& ops,
                                     const std::vector<int>& layers,
                                     std::size_t chunk) const {
    const int bucket = bucket_of_chunk_[chunk];
    OperationList result;
    result.reserve(chunk_sizes_[chunk]);
    if (per_ == 0) {
        result.assign(ops.begin(), ops.end());
        return result;
    }
    // The bucket's layers as bounds, so that each worker's walk over the whole list compares
    // instead of dividing; the last bucket takes every layer above its first.
    const long long first = static_cast<long long>(bucket) * per_ + 1;
    const long long last =
        bucket == buckets_ - 1 ? std::numeric_limits<long long>::max() : first + per_ - 1;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const long long layer = layers[i];
        if (layer >= first && layer <= last) {
            result.push_back(ops[i]);
        }
    }
    return result;
}

}  // namespace vexa
