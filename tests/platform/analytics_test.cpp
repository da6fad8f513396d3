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
    struct Named {
        const char* profile;
        const char* outbox;
    };
    const Named names[] = {
        {"/data/naval/profile.db", "/data/naval/analytics.db"},  // the player's own keeps its old name
        {"profile.db", "analytics.db"},
        {"/data/analytics.db", "/data/analytics.db.outbox"},
        {"/data/naval/p2.db", "/data/naval/p2.analytics.db"},
        {"/data/naval/save", "/data/naval/save.analytics.db"},
    };
    for (const Named& n : names) EXPECT_EQ(eng::outboxPathFor(n.profile), n.outbox) << n.profile;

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

// Two profiles in one folder have an outbox each, with an install id each.
TEST(AnalyticsOutbox, EachProfileHasItsOwnOutboxAndInstallId) {
    const std::string dir = processTempDir("analytics_two_profiles");
    const std::string a = eng::outboxPathFor(dir + "/profile.db"), b = eng::outboxPathFor(dir + "/p2.db");
    for (const std::string& p : {a, b}) eng::removeOutbox(p);
    eng::AnalyticsOutbox first(a, 10), second(b, 10);
    first.append("e", {{"who", "first"}});
    EXPECT_NE(first.installId(), second.installId());
    EXPECT_EQ(second.count(), 0u);
}

// An uploader's remove that comes after the table was emptied and refilled must not take the new event
// that now has the old one's seq.
TEST(AnalyticsOutbox, ALateRemoveLeavesANewEventWithTheSameSeq) {
    const std::string path = processTempDir("analytics_late_remove") + "/analytics.db";
    eng::removeOutbox(path);
    eng::AnalyticsOutbox game(path, 10), uploader(path, 10);
    game.append("old", {});
    const auto batch = uploader.oldest(10);
    game.remove(batch);  // gone meanwhile (another uploader, a trim): the table is empty
    game.append("new", {});
    ASSERT_EQ(game.oldest(10).at(0).seq, batch.at(0).seq);
    uploader.remove(batch);
    ASSERT_EQ(game.count(), 1u);
    EXPECT_EQ(game.oldest(10)[0].name, "new");
}
