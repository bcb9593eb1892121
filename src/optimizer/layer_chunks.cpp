#include "optimizer/layer_chunks.hpp"

#include <algorithm>
#include <cstddef>
#include <unordered_map>

#include "optimizer/operation_prefetch.hpp"

namespace vexa {

std::vector<int> ir_layers(const OperationList& ops) {
    std::vector<int> layers(ops.size(), 0);
    // The ids PerQubitTable would keep in a table by id, in a table grown as they come: one
    // pass over the operations instead of a first one for the largest id. Where an id is kept
    // changes no layer.
    const std::size_t dense_bound = 4 * ops.size() + 1024;
    std::vector<int> dense;
    std::unordered_map<int, int> sparse;
    const auto last = [&](int q) -> int& {
        const auto at = static_cast<std::size_t>(q);
        if (q < 0 || at >= dense_bound) return sparse[q];
        if (at >= dense.size()) dense.resize(std::min(dense_bound, std::max(2 * at, at + 64)), 0);
        return dense[at];
    };
    for (std::size_t i = 0; i < ops.size(); ++i) {
        prefetch_operation_ahead(ops, i);
        const std::vector<int>& targets = ops[i]->targets;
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
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (bucket_of(layers[i]) == bucket) {
            result.push_back(ops[i]);
        }
    }
    return result;
}

}  // namespace vexa
