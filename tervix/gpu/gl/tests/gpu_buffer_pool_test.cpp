/*
 * Runs the buffer pool on a factory of fake buffers, so that bucket sizes, copied bytes and reuse
 * can be checked without a GL context. In the reuse tests, uploads are made between beginFrame and
 * commitFrame, commitFrame returns the id of the batch that holds them, and completing that id on
 * the recycler makes the buffers available again. The factory's created and live counts tell
 * whether a buffer was reused, newly made or released.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "tervix/gpu/gl/gpu_buffer_pool.h"
#include "tervix/gpu/gl/tests/fake_gpu_buffer.h"

namespace tervix {
namespace {

using gpu_testing::FakeGpuBuffer;
using gpu_testing::FakeGpuBufferFactory;

// A 32-byte record, the stride of the colour cells and vertices.
struct Record32 {
    std::array<std::uint32_t, 8> words{};
};
static_assert(sizeof(Record32) == 32);

TEST(GpuBufferPool, BucketsAreAlignedPowersOfTwoFrom4096) {
    // Lengths are in bytes: 128 records of 32 bytes are exactly 4096 and stay in the first bucket,
    // while 129 records are 4128 and need 8192.
    const struct {
        std::size_t length;
        std::size_t bucket;
    } cases[] = {{1, 4096},        {4096, 4096}, {4097, 8192},  {128 * 32, 4096},
                 {129 * 32, 8192}, {8192, 8192}, {8193, 16384}, {100000, 131072}};
    for (const auto& c : cases)
        EXPECT_EQ(GpuBufferPool::bucketSize(c.length), c.bucket) << c.length;
}

TEST(GpuBufferPool, CopiesRecordsIntoABucketAndKeepsTheTail) {
    FakeGpuBufferFactory factory;
    GpuBufferPool pool(factory);
    std::vector<Record32> records(129);
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i].words[0] = static_cast<std::uint32_t>(i + 1);
    auto buffer = pool.make(std::span<const Record32>(records));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->length(), 8192u);
    const auto& bytes = static_cast<FakeGpuBuffer&>(*buffer).bytes();
    EXPECT_EQ(std::memcmp(bytes.data(), records.data(), 129 * 32), 0);
    // Byte 4128 is the first after the records. Finding 0xEE there, not zero, shows that the pool
    // neither clears nor writes the rest of the 8192-byte bucket.
    EXPECT_EQ(bytes[129 * 32], 0xEE);
    EXPECT_EQ(pool.make(std::span<const Record32>()), nullptr);
    // The first buffer is still in use, so the pool has to ask the factory again. Its refusal
    // comes back as nullptr, just as an empty span does.
    factory.refuse = true;
    EXPECT_EQ(pool.make(std::span<const Record32>(records)), nullptr);
}

TEST(GpuBufferPool, AFrameThatUploadsNothingMakesNoBatch) {
    FakeGpuBufferFactory factory;
    GpuBufferPool pool(factory);
    pool.beginFrame();
    EXPECT_EQ(pool.commitFrame(), std::nullopt);
    EXPECT_EQ(pool.recycler().pendingBatchCount(), 0u);
}

TEST(GpuBufferPool, ABufferIsNotHandedOutAgainBeforeItsFrameCompleted) {
    FakeGpuBufferFactory factory;
    GpuBufferPool pool(factory);
    const std::vector<Record32> records(4);
    // Three frames in flight, each with one buffer of the same bucket.
    std::vector<std::uint64_t> batches;
    // Only addresses are kept, to compare identity; they are not dereferenced.
    std::vector<GpuBuffer*> handedOut;
    for (int frame = 0; frame < 3; ++frame) {
        pool.beginFrame();
        handedOut.push_back(pool.make(std::span<const Record32>(records)).get());
        batches.push_back(*pool.commitFrame());
    }
    EXPECT_EQ(factory.created, 3);
    EXPECT_NE(handedOut[0], handedOut[1]);
    EXPECT_NE(handedOut[1], handedOut[2]);
    EXPECT_EQ(batches, (std::vector<std::uint64_t>{1, 2, 3}));

    // The middle batch completes first, so only the second frame's buffer may be handed out while
    // batches 1 and 3 still hold theirs.
    pool.recycler().complete(batches[1]);
    pool.beginFrame();
    EXPECT_EQ(pool.make(std::span<const Record32>(records)).get(), handedOut[1]);
    EXPECT_EQ(factory.created, 3);
    // Unknown and repeated ids change nothing.
    pool.recycler().complete(99);
    pool.recycler().complete(batches[1]);
    // Batches 1 and 3 remain. The frame begun above was not committed, so it adds none.
    EXPECT_EQ(pool.recycler().pendingBatchCount(), 2u);
}

TEST(GpuBufferPool, AtMostFourIdleBuffersStayPooledPerLength) {
    FakeGpuBufferFactory factory;
    GpuBufferPool pool(factory);
    const std::vector<Record32> records(4);
    pool.beginFrame();
    for (int i = 0; i < 5; ++i)
        pool.make(std::span<const Record32>(records));
    const auto batch = pool.commitFrame();
    pool.beginFrame();
    // The pending batch still holds the five 4096-byte buffers. On completion four become idle and
    // the fifth is released, which brings live down to 4.
    EXPECT_EQ(factory.live, 5);
    pool.recycler().complete(*batch);
    EXPECT_EQ(pool.recycler().idleCount(4096), 4u);
    EXPECT_EQ(factory.live, 4);
}

TEST(GpuBufferPool, StaticBuffersHaveExactSizeAndAreNeverPooled) {
    FakeGpuBufferFactory factory;
    GpuBufferPool pool(factory);
    const GpuStaticBuffer none = pool.makeStaticBuffer(std::span<const Record32>());
    EXPECT_EQ(none.buffer, nullptr);
    EXPECT_EQ(none.count, 0u);
    const std::vector<Record32> records(3);
    const GpuStaticBuffer made = pool.makeStaticBuffer(std::span<const Record32>(records));
    ASSERT_NE(made.buffer, nullptr);
    // Three records of 32 bytes give 96 bytes, with no rounding up to a 4096-byte bucket.
    EXPECT_EQ(made.buffer->length(), 96u);
    EXPECT_EQ(made.count, 3u);
    EXPECT_EQ(pool.frameBufferCount(), 0u);
    factory.refuse = true;
    EXPECT_EQ(pool.makeStaticBuffer(std::span<const Record32>(records)).count, 0u);
}

}  // namespace
}  // namespace tervix
