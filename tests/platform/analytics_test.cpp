// The analytics parameters keep the order they were filled in, which is the order on the wire.
#include "platform/analytics.h"

#include <gtest/gtest.h>

#include <stdexcept>

using eng::AnalyticsParams;

TEST(AnalyticsParams, KeepFillOrderAndReplaceInPlace) {
    // Sorted, these keys would come out as "a_last", "m_middle", "z_first".
    AnalyticsParams p{{"z_first", "x"}, {"a_last", int64_t{2}}};
    p.add("m_middle", int64_t{-7}).add("z_first", "y");
    EXPECT_EQ(eng::RecordingAnalytics::format("e", p), "analytics e z_first=y a_last=2 m_middle=-7");
    EXPECT_EQ(p.size(), 3u);
    EXPECT_EQ(std::get<int64_t>(p.at("m_middle")), -7);
    EXPECT_EQ(p.find("absent"), nullptr);
    EXPECT_THROW(p.at("absent"), std::out_of_range);
    // The same entries in another order are a different parameter list.
    EXPECT_NE(p, (AnalyticsParams{{"a_last", int64_t{2}}, {"z_first", "y"}, {"m_middle", int64_t{-7}}}));
}
