// The compositing workers: the row split between one and two workers, the jobs' row work, the
// producers' guards, and start and stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "compose/blend_tables.h"
#include "compose/pixel_ops.h"
#include "compose/workers.h"
#include "core/engine.h"
#include "support/engine_fixture.h"

namespace {

// A picture of w × h pixels in the layer buffer layout (spare row and pixel after it).
std::vector<uint8_t> Picture(int w, int h, uint8_t fill = 0) {
    return std::vector<uint8_t>(4 * static_cast<size_t>(w) * (h + 1) + 4, fill);
}

class WorkersTest : public EngineTest {};

// Which thread blended which target rows: a kernel that records them, put into a slot of the
// blend table for the test.
std::mutex s_rowsLock;
std::map<std::thread::id, std::vector<int>> s_rowsByThread;
const uint8_t* s_target;
void RecordRow(uint8_t* dst, const uint8_t*, int, size_t) {
    std::lock_guard<std::mutex> lock(s_rowsLock);
    s_rowsByThread[std::this_thread::get_id()].push_back(static_cast<int>((dst - s_target) / 4));
}

TEST_F(WorkersTest, RowsAreSplitBetweenTheWorkers) {
    struct Case {
        int workers, height;
        std::vector<std::vector<int>> rows;  // per thread, in thread order of their first row
    };
    const Case cases[] = {
        {1, 7, {{0, 1, 2, 3, 4, 5, 6}}},
        {2, 7, {{0, 1, 2}, {3, 4, 5, 6}}},
        {2, 1, {{0}}},  // worker 0 gets no row, worker 1 the one row
        {2, 0, {}},
    };
    BlendKernel saved = g_blendOps[1];
    g_blendOps[1] = RecordRow;
    std::vector<uint8_t> target = Picture(1, 8), layer = Picture(1, 8);
    s_target = target.data();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, height " << c.height);
        StartCompositeWorkers(c.workers);
        EXPECT_EQ(CompositeWorkerCount(), c.workers);
        s_rowsByThread.clear();
        BlitRects rects{};
        rects.width = 1;
        rects.height = c.height;
        DispatchBlendJob({target.data(), 1}, {layer.data(), 1, 0, 256, 256, 0}, rects);
        std::vector<std::vector<int>> got;
        for (auto& [id, rows] : s_rowsByThread) {
            EXPECT_NE(id, std::this_thread::get_id());
            got.push_back(rows);
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.rows);
    }
    g_blendOps[1] = saved;
}

// Blends a 4 x 2 layer over a 4 x 2 target of the same layout, as one job.
void Blend4x2(std::vector<uint8_t>& target, const std::vector<uint8_t>& layer) {
    BlitRects rects{};
    rects.width = 4;
    rects.height = 2;
    DispatchBlendJob({target.data(), 4}, {layer.data(), 4, 0, 256, 256, 0}, rects);
}

TEST_F(WorkersTest, StopEndsIdleWorkersAndAJobRunsWhileTheQuitRequestIsSet) {
    StartCompositeWorkers(5);
    EXPECT_EQ(CompositeWorkerCount(), 2);  // at most two
    StopCompositeWorkers();
    EXPECT_EQ(CompositeWorkerCount(), 0);
    StopCompositeWorkers();  // nothing runs: nothing to do

    // No worker: the job is not done.
    std::vector<uint8_t> target = Picture(4, 2), layer = Picture(4, 2, 0x7F);
    Blend4x2(target, layer);
    EXPECT_EQ(target[0], 0);

    // A job posted after an error ended the run still runs, and so does the next one.
    StartCompositeWorkers(0);
    EXPECT_EQ(CompositeWorkerCount(), 1);  // at least one
    g_quitRequested = true;
    Blend4x2(target, layer);
    EXPECT_EQ(target[0], 0x7F);
    layer.assign(layer.size(), 0x11);
    Blend4x2(target, layer);
    EXPECT_EQ(target[4 * 8 - 1], 0x11);
}

// The threads of the process, as the system lists them.
size_t ThreadCount() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}

// A run that composes nothing starts no worker thread: the workers' threads start with the first
// job and serve every later one until the stop.
TEST_F(WorkersTest, WorkerThreadsStartWithTheFirstJob) {
    StopCompositeWorkers();
    // A thread started and ended first: a sanitizer's runtime starts a thread of its own with the
    // process's first one, which is not the workers'.
    std::thread([] {}).join();
    const size_t before = ThreadCount();
    StartCompositeWorkers(2);
    EXPECT_EQ(CompositeWorkerCount(), 2);
    EXPECT_EQ(ThreadCount(), before);
    std::vector<uint8_t> target = Picture(4, 2), layer = Picture(4, 2, 0x7F);
    Blend4x2(target, layer);
    EXPECT_EQ(target[0], 0x7F);
    EXPECT_EQ(ThreadCount(), before + 2);
    Blend4x2(target, layer);
    EXPECT_EQ(ThreadCount(), before + 2);
    StopCompositeWorkers();
}

// Rows [first, end) of `out` set to `value`.
struct RowFill {
    std::vector<int>* out;
    int value;
};
void FillRows(const void* context, int32_t first, int32_t end) {
    const RowFill* fill = static_cast<const RowFill*>(context);
    for (int32_t r = first; r < end; ++r) (*fill->out)[static_cast<size_t>(r)] = fill->value;
}
// Each row of the outer job produces a job of its own, from the worker that runs it.
struct NestedFill {
    std::vector<std::vector<int>>* rows;
};
void FillNested(const void* context, int32_t first, int32_t end) {
    const NestedFill* nested = static_cast<const NestedFill*>(context);
    for (int32_t r = first; r < end; ++r) {
        std::vector<int>& row = (*nested->rows)[static_cast<size_t>(r)];
        RowFill fill{&row, r + 1};
        RunRowsOnWorkers(FillRows, &fill, static_cast<int32_t>(row.size()));
    }
}

// Jobs produced at once by two threads (the engine thread's frame and the window thread's repaint)
// each run whole on the workers, and a job produced on a worker runs there; none waits for good.
TEST_F(WorkersTest, JobsOfSeveralProducersAndOfAWorkerEachRunWhole) {
    StartCompositeWorkers(2);
    auto produce = [](int producer, bool* whole) {
        std::vector<int> rows(37);
        for (int k = 1; k <= 300 && *whole; ++k) {
            RowFill fill{&rows, producer * 1000 + k};
            RunRowsOnWorkers(FillRows, &fill, static_cast<int32_t>(rows.size()));
            *whole = std::all_of(rows.begin(), rows.end(), [&](int v) { return v == fill.value; });
        }
    };
    bool whole[2] = {true, true};
    std::thread first(produce, 1, &whole[0]);
    std::thread second(produce, 2, &whole[1]);
    first.join();
    second.join();
    EXPECT_TRUE(whole[0]);
    EXPECT_TRUE(whole[1]);

    std::vector<std::vector<int>> rows(5, std::vector<int>(9));
    NestedFill nested{&rows};
    RunRowsOnWorkers(FillNested, &nested, 5);
    for (int r = 0; r < 5; ++r) EXPECT_EQ(rows[r], std::vector<int>(9, r + 1)) << r;
}

TEST_F(WorkersTest, BlendModeAndOpacityOutsideTheirRangesDrawAsNormalAndClamped) {
    // Mode 200 at opacity 300 draws as mode 0 at full opacity (a copy); opacity -5 as 0 (nothing).
    StartCompositeWorkers(2);
    std::vector<uint8_t> layer = Picture(3, 3);
    for (size_t i = 0; i < 36; ++i) layer[i] = static_cast<uint8_t>(17 * i + 3);
    struct Case {
        int mode, opacity;
        bool copied;
    };
    for (Case c : {Case{200, 300, true}, Case{19, 256, true}, Case{-1, 256, true}, Case{0, -5, false}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", opacity " << c.opacity);
        std::vector<uint8_t> target = Picture(3, 3, 0x40);
        BlitRects rects{};
        rects.width = 3;
        rects.height = 3;
        DispatchBlendJob({target.data(), 3}, {layer.data(), 3, c.mode, c.opacity, 256, 0}, rects);
        std::vector<uint8_t> expected = c.copied ? layer : Picture(3, 3, 0x40);
        EXPECT_TRUE(std::equal(target.begin(), target.begin() + 36, expected.begin()));
    }
}

TEST_F(WorkersTest, TextureCopyAveragesBlocksAndRefusesAnEnlargement) {
    StartCompositeWorkers(2);
    // 8 × 4 source; k = 4 gives two destination pixels, each the truncated average of its block.
    std::vector<uint8_t> src = Picture(8, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            uint8_t* p = &src[4 * (y * 8 + x)];
            p[0] = (x + y) % 2 ? 255 : 0;  // 0, 255, 0, 255 … : average 127.5
            p[1] = static_cast<uint8_t>(x < 4 ? 10 * y + x : 1);
            p[2] = 200;
            p[3] = static_cast<uint8_t>(x == 0 && y == 0 ? 15 : 0);
        }
    }
    std::vector<uint8_t> dst = Picture(2, 1, 0xEE);
    ASSERT_EQ(DispatchTextureCopyJob(dst.data(), src.data(), 0, 0, 8, 4, 2, 1), 0);
    // Block 0: blue 8 × 255 / 16; green 4·(0+1+2+3) + 4·(0+10+20+30) = 264 → 16; alpha 15 / 16.
    const uint8_t expected[8] = {127, 16, 200, 0, 127, 1, 200, 0};
    EXPECT_TRUE(std::equal(dst.begin(), dst.begin() + 8, expected));

    // k = 2 goes through the downsampling kernel, row pair by row pair.
    std::vector<uint8_t> half = Picture(4, 2, 0xEE), want = Picture(4, 2, 0xEE);
    ASSERT_EQ(DispatchTextureCopyJob(half.data(), src.data(), 0, 0, 8, 4, 4, 2), 0);
    g_pixelOps.downsample2x2(&want[0], &src[0], 8, 4);
    g_pixelOps.downsample2x2(&want[16], &src[64], 8, 4);
    EXPECT_EQ(half, want);

    // A destination wider than the source would divide by k² = 0: refused, nothing written.
    std::vector<uint8_t> wide = Picture(16, 1, 0xEE);
    EXPECT_EQ(DispatchTextureCopyJob(wide.data(), src.data(), 0, 0, 8, 4, 16, 1), -1);
    EXPECT_EQ(DispatchTextureCopyJob(wide.data(), src.data(), 0, 0, 8, 4, 0, 1), -1);
    EXPECT_TRUE(std::all_of(wide.begin(), wide.end(), [](uint8_t b) { return b == 0xEE; }));
}

TEST_F(WorkersTest, ScalingJobsSampleTheSourceAndZeroTheColumnsOutside) {
    StartCompositeWorkers(2);
    std::vector<uint8_t> src = Picture(4, 3);
    for (size_t i = 0; i < 48; ++i) src[i] = static_cast<uint8_t>(i * 5 + 1);

    // Nearest: a 4 × 3 destination from the source shifted one column right; column 3 lies outside.
    std::vector<uint8_t> dst = Picture(4, 3, 0xEE);
    const int32_t rows[3] = {0, 1, 2}, cols[4] = {0, 1, 2, 3};
    WorkerJob job{};
    job.rowTable = rows;
    job.colTable = cols;
    job.type = JOB_STRETCH_NEAREST;
    job.firstRow = 0;
    job.endRow = 3;
    job.firstCol = 0;
    job.endCol = 3;
    job.x0 = 1;
    job.srcWidth = 4;
    job.srcHeight = 3;
    job.dstWidth = 4;
    job.dstHeight = 3;
    job.dstPixels = dst.data();
    job.srcPixels = src.data();
    DispatchWorkerJob(job);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            for (int c = 0; c < 4; ++c) {
                uint8_t want = x < 3 ? src[4 * (y * 4 + x + 1) + c] : 0;
                EXPECT_EQ(dst[4 * (y * 4 + x) + c], want) << x << "," << y;
            }
        }
    }

    // Filtered at the identity size: every fraction is 0, so the source comes back exactly.
    std::fill(dst.begin(), dst.end(), 0xEE);
    const int32_t offsets[4] = {0, 4, 8, 12};
    const uint8_t weights[4] = {0, 0, 0, 0};
    job.colTable = offsets;
    job.colWeights = weights;
    job.type = JOB_STRETCH_FILTERED;
    job.endCol = 4;
    job.x0 = job.y0 = 0;
    job.x1 = 300;
    job.y1 = 200;
    job.dstWidth = 400;
    job.dstHeight = 300;
    DispatchWorkerJob(job);
    EXPECT_TRUE(std::equal(dst.begin(), dst.begin() + 48, src.begin()));
}

// A pixel blends the same whether its row is drawn whole or clipped at any column: the kernels'
// pairs follow the layer's columns, not the start of the clipped row.
TEST_F(WorkersTest, AClippedRowBlendsAsTheWholeRowDoes) {
    StartCompositeWorkers(2);
    constexpr int W = 11;
    std::mt19937 random(28);
    std::vector<uint8_t> layer = Picture(W, 2), mask = Picture(W, 2), below = Picture(W, 2);
    for (auto* v : {&layer, &mask, &below}) {
        for (uint8_t& b : *v) b = static_cast<uint8_t>(random());
    }
    BuildRuleWeights(100, 64, 200);
    for (int type : {JOB_BLEND, JOB_MASK_BLEND, JOB_ALPHA_BLEND, JOB_MASK_ALPHA_BLEND}) {
        for (int opacity : {256, 200}) {
            BlendLayer l{layer.data(), W, 0, opacity, 100, 64};
            auto blend = [&](std::vector<uint8_t>& target, int x0, int width) {
                BlitRects rects{};
                rects.srcOffsetX = rects.dstX = x0;
                rects.width = width;
                rects.height = 2;
                BlendTarget t{target.data(), W};
                switch (type) {
                case JOB_BLEND: DispatchBlendJob(t, l, rects); break;
                case JOB_MASK_BLEND: DispatchMaskBlendJob(t, l, mask.data(), rects); break;
                case JOB_ALPHA_BLEND: DispatchAlphaBlendJob(t, l, rects); break;
                default: DispatchMaskAlphaBlendJob(t, l, mask.data(), rects); break;
                }
            };
            std::vector<uint8_t> whole = below;
            blend(whole, 0, W);
            for (int x0 = 0; x0 < W; ++x0) {
                for (int width = 1; x0 + width <= W; ++width) {
                    std::vector<uint8_t> part = below;
                    blend(part, x0, width);
                    for (int y = 0; y < 2; ++y) {
                        size_t at = 4 * (y * W + x0);
                        ASSERT_TRUE(std::equal(part.begin() + at, part.begin() + at + 4 * width, whole.begin() + at))
                            << "job " << type << ", opacity " << opacity << ", columns " << x0 << ".." << x0 + width;
                    }
                }
            }
        }
    }
}

TEST(SharpenCurve, SteepensTheMiddleOfEachFraction) {
    EXPECT_EQ(g_sharpenCurve[0], 0);
    EXPECT_EQ(g_sharpenCurve[26], 0);
    EXPECT_EQ(g_sharpenCurve[27], 1);
    EXPECT_EQ(g_sharpenCurve[127], 126);  // trunc(126.75)
    EXPECT_EQ(g_sharpenCurve[128], 128);
    EXPECT_EQ(g_sharpenCurve[129], 129);  // trunc(129.25)
    EXPECT_EQ(g_sharpenCurve[229], 254);
    EXPECT_EQ(g_sharpenCurve[230], 255);
    EXPECT_EQ(g_sharpenCurve[255], 255);
}

}  // namespace
