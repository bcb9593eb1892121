#include "optimizer/layer_chunks.hpp"

#include <algorithm>

namespace vexa {

std::vector<int> ir_layers(const OperationList& ops) {
    std::vector<int> layers(ops.size(), 0);
    PerQubitTable<int> last(ops);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const std::vector<int>& targets = ops[i]->targets;
        if (targets.empty()) {
            layers[i] = 1;
            continue;
        }
        int layer = 0;
        for (int q : targets) {
            layer = std::max(layer, last[q]);
        }
        ++layer;
        for (int q : targets) {
            last[q] = layer;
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
