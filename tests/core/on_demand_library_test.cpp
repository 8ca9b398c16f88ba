/*
 * Looks up functions by name in libraries opened at run time, using the C math library as one that
 * is present. A failed lookup gives a null pointer and leaves a text in error(), so callers must
 * test the pointer before calling through it. The last test makes the first use from several
 * threads at once.
 */
#include "util/on_demand_library.h"

#include <cmath>
#include <latch>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vireo {
namespace {

using testing::HasSubstr;

TEST(OnDemandLibrary, FindsAndCallsTheLibrarysFunctions) {
    OnDemandLibrary libm("libm.so.6");
    auto* cosine = libm.function<double(double)>("cos");
    ASSERT_NE(cosine, nullptr) << libm.error();
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(libm.error(), "");
}

TEST(OnDemandLibrary, AMissingLibraryGivesNoFunctionsAndSaysWhy) {
    OnDemandLibrary missing("libvireo-not-installed.so.0");
    EXPECT_EQ(missing.function<void()>("anything"), nullptr);
    // A second lookup in a library that could not be opened must fail in the same quiet way.
    EXPECT_EQ(missing.function<void()>("anything_else"), nullptr);
    EXPECT_THAT(missing.error(), HasSubstr("libvireo-not-installed.so.0"));
    EXPECT_EQ(std::string(missing.error_text()), missing.error());
}

TEST(OnDemandLibrary, AMissingFunctionIsNamedAndTheOthersStillWork) {
    OnDemandLibrary libm("libm.so.6");
    EXPECT_EQ(libm.function<double(double)>("vireo_no_such_function"), nullptr);
    EXPECT_THAT(libm.error(), HasSubstr("vireo_no_such_function"));
    // A failed lookup must not spoil the library object for later ones.
    auto* square_root = libm.function<double(double)>("sqrt");
    ASSERT_NE(square_root, nullptr);
    EXPECT_DOUBLE_EQ(square_root(9.0), 3.0);
}

TEST(OnDemandLibrary, ThreadsThatMeetAtTheFirstUseGetTheSameFunction) {
    OnDemandLibrary libm("libm.so.6");
    constexpr int k_threads = 8;
    std::vector<void*> found(k_threads);
    // Holds each thread until all 8 have arrived, so that their first lookups overlap.
    std::latch start(k_threads);
    std::vector<std::jthread> threads;
    for (int i = 0; i < k_threads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            found[i] = reinterpret_cast<void*>(libm.function<double(double)>("cos"));
        });
    // Destroying a jthread joins it, so all slots are written before they are read. Each thread
    // writes its own slot of a vector that is already at full size, so no lock is needed.
    threads.clear();
    EXPECT_NE(found[0], nullptr);
    for (void* each : found)
        EXPECT_EQ(each, found[0]);
}

}  // namespace
}  // namespace vireo
