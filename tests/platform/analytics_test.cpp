// The analytics parameters keep the order they were filled in, which is the order on the wire; the
// outbox's place and the files it refuses.
#include "platform/analytics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "platform/analytics_outbox.h"
#include "platform/store.h"
#include "support/temp_dir.h"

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

TEST(AnalyticsOutbox, LivesBesideTheProfileAndRefusesFilesThatAreNotOutboxes) {
    EXPECT_EQ(eng::outboxPathFor("/data/naval/profile.db"), "/data/naval/analytics.db");
    EXPECT_EQ(eng::outboxPathFor("profile.db"), "analytics.db");
    EXPECT_EQ(eng::outboxPathFor("/data/analytics.db"), "/data/analytics.db.outbox");

    const std::string dir = processTempDir("analytics_outbox_refuses");
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"text",
         [](const std::string& p) { std::ofstream(p) << "plain text, long enough for a database header"; }},
        {"a profile", [](const std::string& p) { eng::openSqliteStore(p)->setInt("Gold", 500); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/not_an_outbox.db";
        std::filesystem::remove(path);
        c.make(path);
        auto bytes = [&] {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        const std::string before = bytes();
        try {
            eng::AnalyticsOutbox outbox(path, 10);
            ADD_FAILURE() << "opened";
        } catch (const eng::StoreError& e) {
            EXPECT_NE(std::string(e.what()).find("'" + path + "'"), std::string::npos) << e.what();
        }
        EXPECT_EQ(bytes(), before);  // left as it was, byte for byte
    }
    EXPECT_EQ(eng::openSqliteStore(dir + "/not_an_outbox.db")->getInt("Gold"), 500);
}
