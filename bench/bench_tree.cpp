// Object-path normalisation and child lookup: the work every layer, thread and sound command does
// to find its object.
#include <benchmark/benchmark.h>

#include <string>

#include "core/errors.h"
#include "core/tree.h"

// Times NormalizeObjectPath on a bare name and on a path holding ".." and "." segments, both under
// "W0", and FindChildNode over a root given 16 or 256 children. The lookup benchmark builds its
// children once, outside the timed loop, and frees them after it.
static void BM_NormalizeFastPath(benchmark::State& state) {
    char out[OBJECT_PATH_SIZE];
    for (auto _ : state) benchmark::DoNotOptimize(NormalizeObjectPath(out, "background", "W0", 0));
}
BENCHMARK(BM_NormalizeFastPath);

static void BM_NormalizeWithSegments(benchmark::State& state) {
    char out[OBJECT_PATH_SIZE];
    for (auto _ : state) benchmark::DoNotOptimize(NormalizeObjectPath(out, "ui/../msg/./window/text", "W0", 0));
}
BENCHMARK(BM_NormalizeWithSegments);

static void BM_FindAmongChildren(benchmark::State& state) {
    InitErrorReporting();
    TreeNode root{};
    for (int k = 0; k < state.range(0); ++k) {
        std::string name = "layer" + std::to_string(k);
        CreateNamedNode(&root, name.c_str(), false, k);
    }
    // The name given to the child made on the final pass, for example "layer15" for Arg(16).
    std::string last = "layer" + std::to_string(state.range(0) - 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindChildNode(&root, last.c_str(), last.size(), NodeKind::LEAF));
    }
    // The loop ends only once UnlinkTreeNode has moved root.firstChild past every child.
    while (TreeNode* child = root.firstChild) {
        UnlinkTreeNode(child);
        free(child->name);
        free(child);
    }
}
BENCHMARK(BM_FindAmongChildren)->Arg(16)->Arg(256);
