#include "optimizer/layer_chunks.hpp"

#include <algorithm>
#include <unordered_map>

namespace vexa {

std::vector<int> ir_layers(const OperationList& ops) {
    std::vector<int> layers(ops.size(), 0);
    // Dense when the qubit indices allow it; a map otherwise (negative or huge indices, which
    // building the DAG rejects later anyway).
    int largest = -1;
    bool dense = true;
    for (const auto& op : ops) {
        for (int t : op->targets) {
            dense = dense && t >= 0;
            largest = std::max(largest, t);
        }
    }
    dense = dense && static_cast<std::size_t>(largest) < 4 * ops.size() + 1024;
    std::vector<int> last_dense(dense ? static_cast<std::size_t>(largest) + 1 : 0, 0);
    std::unordered_map<int, int> last_sparse;
    auto last = [&](int q) -> int& { return dense ? last_dense[q] : last_sparse[q]; };
    for (std::size_t i = 0; i < ops.size(); ++i) {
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
    if (num_chunks < 2 || layers.empty()) {
        return {ops};
    }
    const int max_layer = *std::max_element(layers.begin(), layers.end());
    const int per = (max_layer + num_chunks - 1) / num_chunks;
    std::vector<OperationList> buckets(num_chunks);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        int c = (layers[i] - 1) / per;
        if (c >= num_chunks) {
            c = num_chunks - 1;
        }
        buckets[c].push_back(ops[i]);
    }
    std::vector<OperationList> chunks;
    for (auto& bucket : buckets) {
        if (!bucket.empty()) {
            chunks.push_back(std::move(bucket));
        }
    }
    return chunks;
}

}  // namespace vexa
