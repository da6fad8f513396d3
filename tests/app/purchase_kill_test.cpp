// A game killed right after each durable write of a session in turn, then started again: the
// player's worth (gold, plus the price of every ship and captain owned and of every upgrade step
// bought) is what the same session ends with when nothing stops it. A purchase that is two commits
// shows here as gold lost (paid for nothing) or gained (an item for nothing) at the kill between them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/runner.h"
#include "battle/game_manager.h"
#include "battle/ship_loadout.h"
#include "platform/store.h"
#include "progression/character_icon.h"
#include "progression/upgrades.h"
#include "services/profile.h"
#include "support/temp_dir.h"
#include "tests/support/test_world.h"

namespace {

namespace fs = std::filesystem;

// What the menu scene sells, at its prices.
struct Prices {
    std::vector<int64_t> ships, capitans;
    struct Row {
        int64_t price = 0, perStep = 1;
    };
    std::map<std::string, Row> rows;  // by stat
};

Prices menuPrices() {
    TestWorld w;
    w.e().loadSceneNow("Menu");
    Prices p;
    GameManager* gm = GameManager::Find(w.e());
    for (const eng::ObjectRef& r : gm->skinShip)
        p.ships.push_back(r.get()->getComponent<OnModelShip>()->Price);
    for (const eng::ObjectRef& r : gm->skinCapitan)
        p.capitans.push_back(r.get()->getComponent<CharacterIcon>()->Price);
    for (const eng::ObjectRef& r : w.find("StatsShip")->children())
        if (const auto* row = r.get()->getComponent<ButtonUpgrade>())
            p.rows[row->PrefName] = {row->Price, row->numberPlus};
    return p;
}

// Gold plus what was bought with gold, at the price paid.
int64_t worth(eng::ProfileStore& s, const Prices& p) {
    int64_t w = s.getInt(ProfileKey::Gold);
    for (size_t n = 0; n < p.ships.size(); ++n)
        if (s.getInt(Profile::ShipKey(int32_t(n))) == 1) w += p.ships[n];
    for (size_t c = 0; c < p.capitans.size(); ++c)
        if (s.getInt(Profile::CapitanKey(int32_t(c))) == 1) w += p.capitans[c];
    for (int32_t n = 0; n < Profile::kShipModels; ++n)
        for (size_t k = 0; k < Profile::kStats.size(); ++k) {
            const Prices::Row& row = p.rows.at(Profile::kStats[k]);
            const int64_t bought = s.getInt(Profile::ShipStatKey(n, Profile::kStats[k])) -
                                   Profile::kFirstStartStats[size_t(n)][k];
            w += bought / row.perStep * row.price;
        }
    return w;
}

int killAfter = 0, commits = 0;
void killAtTheChosenCommit() {
    if (++commits == killAfter) raise(SIGKILL);
}

struct Session {
    const char* name;
    std::map<std::string, int32_t> profile;  // over the first-start values
    const char* input;
    const char* seconds;
    std::map<std::string, int32_t> ends;  // what the whole session leaves, so it bought what it should
};

struct Figures {
    int commits = 0, lost = 0, gained = 0;
    std::string where;  // the kill points that changed the worth
};

// Plays the session with a kill after commit 1, 2, ... until one run gets through uninterrupted; each
// killed run is followed by a start of the menu on the same profile.
Figures killAfterEachCommit(const Session& s, const std::string& dir) {
    const Prices prices = menuPrices();
    const std::string input = dir + "/session.input", start = dir + "/start.db";
    std::ofstream(input) << s.input;
    {
        auto store = eng::openSqliteStore(start);
        Profile::MenuLoad(*store);
        for (const auto& [key, value] : s.profile) store->setInt(key, value);
    }
    auto play = [&](const std::string& profile, std::vector<std::string> args) {
        std::ostringstream out, err;
        args.insert(args.end(), {"--headless", "--profile", profile, "--seed", "1"});
        const int status = naval::runMain(args, out, err);
        EXPECT_EQ(status, 0) << err.str();
    };
    auto restartedWorth = [&](const std::string& profile) {
        play(profile, {"--scene", "Menu", "--seconds", "0.5"});
        return worth(*eng::openSqliteStore(profile), prices);
    };
    std::map<int, int64_t> killed;  // worth after a kill at each commit and a restart
    int64_t whole = 0;
    Figures f;
    for (int k = 1; k < 500; ++k) {
        const std::string profile = dir + "/run" + std::to_string(k) + ".db";
        fs::copy_file(start, profile);
        const pid_t pid = fork();
        if (pid == 0) {
            killAfter = k;
            eng::setStoreCommitObserver(killAtTheChosenCommit);
            std::ostringstream out, err;
            _exit(naval::runMain({"--headless", "--scene", "Menu", "--profile", profile, "--seed", "1",
                                  "--input", input, "--seconds", s.seconds},
                                 out, err));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
            killed[k] = restartedWorth(profile);
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        f.commits = k - 1;
        whole = restartedWorth(profile);
        auto store = eng::openSqliteStore(profile);
        for (const auto& [key, value] : s.ends) EXPECT_EQ(store->getInt(key), value) << key;
        break;
    }
    for (const auto& [k, w] : killed) {
        if (w == whole) continue;
        (w < whole ? f.lost : f.gained)++;
        f.where += " " + std::to_string(k) + ":" + (w < whole ? "" : "+") + std::to_string(w - whole);
    }
    return f;
}

TEST(PurchaseKill, EveryCommitOfAShopAndAMenuTutorialSessionKeepsThePlayersWorth) {
    const std::vector<Session> sessions = {
        {"shop",
         {{"Gold", 2000}, {"TutorMenu", 1}, {"StartCounts", 2}},
         "0.3 click b_ships\n"
         "0.6 click Ship1\n"      // not owned: the buy button offers it
         "0.9 click b_buy\n"      // ship 1 bought, and sailed
         "1.2 click up_damage\n"  // its upgrades: two damage steps and a cannon through the window
         "1.5 click b_upgrade\n"
         "1.8 click b_upgrade\n"
         "2.1 click b_close\n"
         "2.4 click up_cannons\n"
         "2.7 click b_upgrade\n"  // the fourth and last cannon of ship 1: the window closes
         "3.3 click Ship0\n"      // owned: chosen again
         "3.6 click b_back_ships\n"
         "3.9 click b_capitan\n"
         "4.2 click Capitan2\n"
         "4.5 click b_buy\n"
         "4.8 click b_back_capitan\n",
         "5",
         {{"Gold", 2000 - 300 - 2 * 60 - 50 - 250},
          {"Ship1", 1},
          {"Ship1damage", 4 + 2 * 3},
          {"Ship1cannons", 2 + 1},
          {"CurShips", 0},
          {"Capitan2", 1},
          {"CurCapitan", 2}}},
        {"menu tutorial",
         {{"Gold", 5}, {"TutorMenu", 0}, {"StartCounts", 1}, {"level_count", 1}},
         "0.5 click b_ships\n"
         "1.0 click up_damage\n"  // the window opens: the tutorial is done
         "1.5 click b_upgrade\n"
         "2.0 click b_close\n"
         "2.5 click b_back_ships\n",
         "3",
         {{"Gold", 5 + 300 - 60}, {"Ship0damage", 3}, {"TutorMenu", 1}, {"StartCounts", 2}}},
    };
    for (const Session& s : sessions) {
        SCOPED_TRACE(s.name);
        const std::string dir =
            processTempDir(std::string("purchase_kill_") + (s.name[0] == 's' ? "shop" : "tutor"));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const Figures f = killAfterEachCommit(s, dir);
        std::cout << s.name << " session: " << f.commits << " commits, " << f.commits
                  << " kill points; lost gold at " << f.lost << ", gained at " << f.gained << "\n";
        EXPECT_GT(f.commits, 2);
        EXPECT_EQ(f.lost + f.gained, 0) << "kill point:worth change against the whole session:" << f.where;
        fs::remove_all(dir);
    }
}

}  // namespace
