#include <gtest/gtest.h>

#include "server/UnitListCache.h"

namespace quarventa::server {
namespace {

using namespace std::chrono_literals;

// A list stands while nothing in the registry changed and it is younger than its ages' tenth of
// a second; a change heard while it was being built leaves it standing for no one.
TEST(UnitListCache, AListStandsUntilTheRegistryChangesOrItsAgesMove) {
    const UnitListCache::Time t0{std::chrono::hours(1)};
    UnitListCache cache;
    EXPECT_EQ(cache.Fresh(t0), nullptr) << "nothing built yet";

    cache.Store("[1]", t0, cache.Generation());
    ASSERT_NE(cache.Fresh(t0 + 99ms), nullptr);
    EXPECT_EQ(*cache.Fresh(t0 + 99ms), "[1]");
    EXPECT_EQ(cache.Fresh(t0 + UnitListCache::kFreshFor), nullptr) << "its ages moved on";

    cache.Store("[2]", t0, cache.Generation());
    cache.Invalidate();  // a unit heard
    EXPECT_EQ(cache.Fresh(t0), nullptr);

    cache.Store("[4]", t0, cache.Generation());
    EXPECT_FALSE(cache.TakeRenewal(t0 + 49ms));
    EXPECT_TRUE(cache.TakeRenewal(t0 + UnitListCache::kRenewAfter)) << "built again meanwhile";
    EXPECT_FALSE(cache.TakeRenewal(t0 + 60ms)) << "once per list";
    EXPECT_NE(cache.Fresh(t0 + 60ms), nullptr) << "and still served until then";

    const uint64_t before = cache.Generation();
    cache.Invalidate();  // heard while the list was built from what was there before
    cache.Store("[3]", t0, before);
    EXPECT_EQ(cache.Fresh(t0), nullptr);
}

}  // namespace
}  // namespace quarventa::server
