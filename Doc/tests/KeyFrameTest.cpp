/*
 * Checks how a frame is placed among a track's keys and how the value between two keys is eased.
 * The key search is compared with hand-written cases, with a plain scan, and with itself when
 * started from a hint. The Bezier curves are checked first against known values one at a time; the
 * single-channel result then serves as the reference that the four-channel and many-key versions
 * must match bit for bit. Last comes the ratio that places a time between two keys.
 */
#include "Doc/KeyFrame.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace DocData {
namespace {

// Runs the search on bare frame numbers through its callback form, so no key objects are needed.
SKeyPosition Find(const std::vector<uint32_t>& frames, uint32_t frame) {
    return FindKeyPosition(uint32_t(frames.size()), frame, [&](uint32_t i) { return frames[i]; });
}

TEST(KeyFrameSearch, LocatesEveryKindOfPosition) {
    struct Case {
        std::vector<uint32_t> frames;
        uint32_t frame;
        SKeyPosition::EKind kind;
        uint32_t index;
    };
    // Between and Held give the index of the earlier key: frame 19 lies between 9 and 20, hence
    // index 2. The cases at 0xFFFFFFFF would catch a search that adds one to a frame and wraps to
    // 0.
    const Case cases[] = {
        {{}, 0, SKeyPosition::None, 0},
        {{30}, 29, SKeyPosition::None, 0},
        {{30}, 30, SKeyPosition::Exact, 0},
        {{30}, 31, SKeyPosition::Held, 0},
        {{10, 12}, 10, SKeyPosition::Exact, 0},
        {{10, 12}, 11, SKeyPosition::Between, 0},
        {{10, 12}, 12, SKeyPosition::Exact, 1},
        {{10, 11}, 11, SKeyPosition::Exact, 1},
        {{0, 5, 9, 20, 21}, 4, SKeyPosition::Between, 0},
        {{0, 5, 9, 20, 21}, 19, SKeyPosition::Between, 2},
        {{0, 5, 9, 20, 21}, 21, SKeyPosition::Exact, 4},
        {{0, 5, 9, 20, 21}, 0xFFFFFFFF, SKeyPosition::Held, 4},
        {{0, 0xFFFFFFFF}, 0xFFFFFFFF, SKeyPosition::Exact, 1},
        {{0, 0xFFFFFFFF}, 0xFFFFFFFE, SKeyPosition::Between, 0},
    };
    for (const Case& c : cases) {
        const SKeyPosition found = Find(c.frames, c.frame);
        EXPECT_EQ(found.kind, c.kind) << "frame " << c.frame << " among " << c.frames.size() << " keys";
        // Without a key at or before the frame there is no index to compare.
        if (found.kind != SKeyPosition::None) {
            EXPECT_EQ(found.index, c.index) << "frame " << c.frame;
        }
    }
}

TEST(KeyFrameSearch, AgreesWithAScanOverEveryFrame) {
    const std::vector<uint32_t> frames = {3, 4, 8, 15, 16, 40};
    for (uint32_t frame = 0; frame < 45; ++frame) {
        // Stays as constructed for frames 0 to 2, before the first key, so the search must leave
        // the same index there too.
        SKeyPosition expected;
        for (uint32_t i = 0; i < frames.size(); ++i) {
            if (frames[i] == frame) {
                expected = {SKeyPosition::Exact, i};
                break;
            }
            // Has to come before the test for Between, which reads frames[i + 1].
            if (i + 1 == frames.size()) {
                if (frames[i] < frame)
                    expected = {SKeyPosition::Held, i};
                break;
            }
            // Frame 10 passes 3 and 4 and stops at i = 2, as 8 < 10 < 15.
            if (frames[i] < frame && frame < frames[i + 1]) {
                expected = {SKeyPosition::Between, i};
                break;
            }
        }
        const SKeyPosition found = Find(frames, frame);
        EXPECT_EQ(found.kind, expected.kind) << "frame " << frame;
        EXPECT_EQ(found.index, expected.index) << "frame " << frame;
    }
}

// Keys that offer GetFrame() as the tracks' keys do.
struct SFrameKeys {
    struct SKey {
        uint32_t frame;
        uint32_t GetFrame() const { return frame; }
    };
    std::vector<SKey> keys;
    uint32_t GetCount() const { return uint32_t(keys.size()); }
    const SKey* GetAt(uint32_t i) const { return &keys[i]; }
};

TEST(KeySearch, StartingFromAnyEarlierKeyFindsWhatTheSearchFinds) {
    for (const std::vector<uint32_t>& frames :
         {std::vector<uint32_t>{}, {4}, {0, 1, 2}, {3, 10, 11, 20, 40}, {0, 100, 101, 102, 500}}) {
        SFrameKeys keys;
        for (const uint32_t frame : frames)
            keys.keys.push_back({frame});
        // The hints go past the last key, up to one more than the count, and the empty track gets
        // hints 0 and 1. Many also lie after the right key, such as start 4 for frame 0, so a hint
        // may be wrong but must not change the answer.
        for (uint32_t start = 0; start <= keys.GetCount() + 1; ++start) {
            for (uint32_t frame = 0; frame < 510; ++frame) {
                // A fresh copy for each frame, since the search may move the hint on; the second
                // search below goes on from where this one left it.
                uint32_t hint = start;
                const SKeyPosition found = FindKeyPositionFrom(keys, frame, hint);
                const SKeyPosition expected = FindKeyPosition(keys, frame);
                ASSERT_EQ(found.kind, expected.kind) << "start " << start << " frame " << frame;
                ASSERT_EQ(found.index, expected.index) << "start " << start << " frame " << frame;
                // Played on from there, the next frame too.
                const SKeyPosition next = FindKeyPositionFrom(keys, frame + 1, hint);
                ASSERT_EQ(next.kind, FindKeyPosition(keys, frame + 1).kind) << frame + 1;
                ASSERT_EQ(next.index, FindKeyPosition(keys, frame + 1).index) << frame + 1;
            }
        }
    }
}

TEST(BezierCurve, LinearControlPointsFollowTheRatio) {
    // In the order x1, x2, y1, y2. With x1 = y1 and x2 = y2 both coordinates are the same function
    // of the curve's parameter, so y equals x whatever the points are; the tolerance covers the
    // search for the parameter.
    const uint8_t linear[][4] = {{20, 107, 20, 107}, {0, 127, 0, 127}};
    for (const auto& c : linear) {
        for (int step = 0; step <= 100; ++step) {
            const float r = step / 100.0f;
            EXPECT_NEAR(EvalBezierCurve(c[0], c[1], c[2], c[3], r), r, 2e-5)
                << "x1 " << int(c[0]) << " x2 " << int(c[1]) << " r " << r;
        }
    }
}

TEST(BezierCurve, ShapedCurvesGiveTheirKnownValues) {
    struct Case {
        uint8_t x1, x2, y1, y2;
        float x, expected, tolerance;
    };
    // For the first case x1 is 64/127 = 0.504, and x = 0.5 is met at about t = 0.346. With y1 = 0
    // and y2 = 1, y = 3(1 - t)t² + t³ = 0.235 + 0.041 = 0.276. Turning the curve about its centre
    // swaps the points and takes each from 127, so x2 becomes 127 - 64 = 63 and the value 1 -
    // 0.276.
    const Case cases[] = {
        {64, 127, 0, 127, 0.5f, 0.276f, 0.002f}, // ease-in
        {64, 127, 0, 127, 0.0f, 0.0f, 1e-5f},
        {64, 127, 0, 127, 1.0f, 1.0f, 1e-5f},
        {0, 63, 0, 127, 0.5f, 1.0f - 0.276f, 0.005f}, // the same curve turned about its centre
    };
    for (const Case& c : cases)
        EXPECT_NEAR(EvalBezierCurve(c.x1, c.x2, c.y1, c.y2, c.x), c.expected, c.tolerance) << "x " << c.x;
}

TEST(BezierCurve, EachChannelReadsItsOwnRow) {
    // Channel j reads x1, y1, x2, y2 from bytes 16j, 16j + 4, 16j + 8, 16j + 12. Each row gets its own
    // curve, and bytes 2 and 3 of the first row hold an editor's physics switch, which no channel reads.
    uint8_t block[64] = {};
    const uint8_t curves[4][4] = {{20, 20, 107, 107}, {64, 0, 127, 127}, {0, 127, 64, 127}, {127, 0, 0, 127}};
    for (uint32_t j = 0; j < 4; ++j)
        for (uint32_t b = 0; b < 4; ++b)
            block[16 * j + 4 * b] = curves[j][b];
    block[2] = 99;
    block[3] = 15;
    for (uint32_t j = 0; j < 4; ++j) {
        // The bytes run x1, y1, x2, y2 but EvalBezierCurve takes both x first, so the middle two
        // change places: row 1 is passed as 64, 127, 0, 127.
        const auto& c = curves[j];
        EXPECT_EQ(EvalInterpolationChannel(block, j, 0.3f), EvalBezierCurve(c[0], c[2], c[1], c[3], 0.3f))
            << "channel " << j;
    }
}

TEST(BezierCurve, TheFourChannelsSideBySideGiveEachChannelsBits) {
    // The fixed seed gives the same blocks on every run, so a failing trial can be repeated.
    std::mt19937 random(3);
    uint8_t block[64];
    for (int trial = 0; trial < 20000; ++trial) {
        for (uint8_t& byte : block)
            byte = uint8_t(random() % 128);
        // Every hundredth trial takes an end of the range exactly: 1 at trials 0, 200 and so on, 0
        // at 100, 300 and so on. The others fall anywhere from 0 to 1 in steps of 0.00001.
        const float x = trial % 100 == 0 ? float(trial % 200 == 0) : float(random() % 100001) / 100000.0f;
        Platform::Float4 curves;
        Platform::StoreFloat4(&curves, EvalInterpolationChannels(block, x));
        for (uint32_t j = 0; j < 4; ++j) {
            const float expected = EvalInterpolationChannel(block, j, x);
            // Compares bytes because == would let 0 and -0 pass as equal.
            ASSERT_EQ(std::memcmp(&(&curves.x)[j], &expected, sizeof expected), 0)
                << "channel " << j << " x " << x << " trial " << trial;
        }
    }
}

TEST(BezierCurve, CurvesOfSeveralKeysSideBySideGiveEachKeysBits) {
    // Counts below, at and past a whole batch; curves that end their search at different steps (x at
    // 0, 1 and 0.5 of a symmetric curve end it early) run in one batch.
    std::mt19937 random(5);
    for (const uint32_t count : {1u, 3u, 4u, 5u, 9u}) {
        for (int trial = 0; trial < 500; ++trial) {
            // Sized once and not grown afterwards, as bytes keeps pointers into its elements.
            std::vector<std::array<uint8_t, 64>> blocks(count);
            std::vector<const uint8_t*> bytes;
            std::vector<float> x;
            for (auto& block : blocks) {
                for (uint8_t& byte : block)
                    byte = uint8_t(random() % 128);
                // About a quarter of the blocks hold one value throughout. All their control
                // points then lie on the diagonal, so these curves follow x.
                if (random() % 4 == 0)
                    block.fill(uint8_t(random() % 128));
                bytes.push_back(block.data());
                const uint32_t pick = random() % 8;
                x.push_back(pick == 0   ? 0.0f
                            : pick == 1 ? 1.0f
                            : pick == 2 ? 0.5f
                                        : float(random() % 100001) / 1e5f);
            }
            std::vector<Platform::Float4> curves(count);
            EvalInterpolationChannelsOfKeys(bytes.data(), x.data(), count, curves.data());
            for (uint32_t k = 0; k < count; ++k) {
                const Platform::Float4& lanes = curves[k];
                // Lane j of a key's result belongs to channel j.
                for (uint32_t j = 0; j < 4; ++j) {
                    const float expected = EvalInterpolationChannel(bytes[k], j, x[k]);
                    ASSERT_EQ(std::memcmp(&(&lanes.x)[j], &expected, sizeof expected), 0)
                        << "count " << count << " key " << k << " channel " << j << " x " << x[k];
                }
            }
        }
    }
}

TEST(IntervalRatio, CountsHundredthsFromTheEarlierKey) {
    // Times are in hundredths of a frame and keys in whole frames: (1100 - 1000) / (1200 - 1000) =
    // 0.5.
    EXPECT_FLOAT_EQ(IntervalRatio(1100, 10, 12), 0.5f);
    EXPECT_FLOAT_EQ(IntervalRatio(1199, 10, 12), 0.995f);
    // Near the top of 32 bits the ratio is still (4294967150 - 4294967100) / 100 = 0.5. Floats of
    // that size are 256 apart, so the difference has to be taken in integers before any
    // conversion.
    EXPECT_FLOAT_EQ(IntervalRatio(4294967150u, 42949671, 42949672), 0.5f);
}

} // namespace
} // namespace DocData
