/*
 * Packs byte buffers with the LZO1X compressor, unpacks them again and compares the result with
 * the input, then feeds the decompressor short buffers and altered streams. Input comes from
 * fixed-seed generators, so each run sees the same bytes. The compress helper sizes its output by
 * lzoCompressBound and trims it to the returned length. Failure shows as 0 from the compressor and
 * as -1 from the decompressor. Bytes of 0xEE beyond the stated capacity reveal stray writes.
 */
#include "zipp/ZippLzo.h"

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

// A returned length of 0 fails the expectation but does not stop the test, since a fatal ASSERT
// cannot be used in a function that returns a value. Empty input must also pack to at least one
// byte.
std::vector<uint8_t> compress(const std::vector<uint8_t> &in)
{
    std::vector<uint8_t> out(zipp::lzoCompressBound(in.size()));
    const size_t n = zipp::lzo1x1Compress(in.data(), in.size(), out.data(), out.size());
    EXPECT_GT(n, 0u);
    out.resize(n);
    return out;
}

} // namespace

TEST(ZippLzo, BoundIsTheLibraryWorstCase)
{
    // The bound is n + n / 16 + 67, so an empty input still needs 67 bytes.
    EXPECT_EQ(zipp::lzoCompressBound(0), 67u);
    EXPECT_EQ(zipp::lzoCompressBound(1048576), 1048576u + 65536u + 67u);
}

TEST(ZippLzo, RoundTripsEveryKindOfData)
{
    std::vector<uint8_t> zeros(1 << 20, 0);
    std::vector<uint8_t> noise = randomBytes(1 << 20, 7);
    std::vector<uint8_t> ramp(300000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<uint8_t>(i * 7 / 3);
    std::vector<uint8_t> tiny{42};
    std::vector<uint8_t> empty;

    for (const auto *data : {&zeros, &noise, &ramp, &tiny, &empty}) {
        const std::vector<uint8_t> packed = compress(*data);
        // Incompressible input still fits the bound.
        EXPECT_LE(packed.size(), zipp::lzoCompressBound(data->size()));
        std::vector<uint8_t> back(data->size() + 16, 0xEE);
        // The capacity passed is the exact data size, not that of back, so the 16 spare bytes must
        // stay 0xEE.
        const int64_t n = zipp::lzo1xDecompress(packed.data(), packed.size(), back.data(), data->size());
        ASSERT_EQ(n, static_cast<int64_t>(data->size()));
        EXPECT_TRUE(std::equal(data->begin(), data->end(), back.begin()));
        for (size_t i = data->size(); i < back.size(); ++i)
            ASSERT_EQ(back[i], 0xEE) << "written past the end";
    }
    EXPECT_LT(compress(zeros).size(), 10000u);
}

TEST(ZippLzo, RefusesABufferBelowTheBound)
{
    std::vector<uint8_t> noise = randomBytes(4096, 3);
    // For 4096 bytes the bound is 4096 + 256 + 67 = 4419, so 4418 must be refused.
    std::vector<uint8_t> out(zipp::lzoCompressBound(noise.size()) - 1);
    EXPECT_EQ(zipp::lzo1x1Compress(noise.data(), noise.size(), out.data(), out.size()), 0u);
}

TEST(ZippLzo, SafeDecompressionNeverOverruns)
{
    std::vector<uint8_t> noise = randomBytes(100000, 11);
    const std::vector<uint8_t> packed = compress(noise);

    // Output too small: refused, nothing written past the capacity.
    std::vector<uint8_t> small(50000 + 64, 0xEE);
    EXPECT_EQ(zipp::lzo1xDecompress(packed.data(), packed.size(), small.data(), 50000), -1);
    for (size_t i = 50000; i < small.size(); ++i)
        ASSERT_EQ(small[i], 0xEE);

    // Truncated and damaged streams are refused.
    std::vector<uint8_t> back(noise.size());
    EXPECT_EQ(zipp::lzo1xDecompress(packed.data(), packed.size() / 2, back.data(), back.size()), -1);
    std::vector<uint8_t> damaged = packed;
    for (size_t i = 0; i < damaged.size(); i += 97)
        damaged[i] ^= 0x5A;
    // Passes on a refusal, another length or differing bytes: a changed literal can still decode
    // to the full length.
    EXPECT_EQ(zipp::lzo1xDecompress(damaged.data(), damaged.size(), back.data(), back.size())
                      == static_cast<int64_t>(noise.size())
                  && back == noise,
              false);
}

TEST(ZippLzo, Crc32IsLibraryLzosCrc32)
{
    // The checksum kept for every swap file: standard CRC-32 values, the
    // same as liblzo2's own function, at every length and alignment.
    EXPECT_EQ(zipp::lzoCrc32(nullptr, 0), 0u);
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(zipp::lzoCrc32(check, sizeof check), 0xCBF43926u);
    const std::vector<uint8_t> data = randomBytes(4 * 1048576 + 7, 5);
    // The longest length is one below the data size, so that offset 1 stays inside the buffer.
    for (size_t n : {size_t(1), size_t(3), size_t(17), size_t(1000), size_t(65536), data.size() - 1})
        for (size_t offset : {size_t(0), size_t(1)})
            EXPECT_EQ(zipp::lzoCrc32(data.data() + offset, n), uint32_t(lzo_crc32(0, data.data() + offset, lzo_uint(n))))
                << n << " at " << offset;
}
