// `naval outbox [--profile PATH]`: prints the analytics events waiting in the outbox beside the profile,
// oldest first, one per line: time, message id, event name and its properties as sent.
#include <filesystem>
#include <ostream>

#include "app/runner.h"
#include "platform/analytics_outbox.h"
#include "platform/store.h"

namespace naval {

namespace {

int outboxMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string profile;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--profile" && i + 1 < args.size() && !args[i + 1].empty()) {
            profile = args[++i];
        } else if (args[i].rfind("--profile=", 0) == 0 && args[i].size() > 10) {
            profile = args[i].substr(10);
        } else {
            err << "naval outbox: unexpected argument \"" << args[i]
                << "\"\nusage: naval outbox [--profile PATH]\n";
            return 2;
        }
    }
    try {
        const std::string path = eng::outboxPathFor(profile.empty() ? eng::defaultProfilePath() : profile);
        // Looking must not create one.
        if (!std::filesystem::exists(path)) {
            out << "analytics outbox " << path << ": none yet\n";
            return 0;
        }
        eng::AnalyticsOutbox outbox(path, SIZE_MAX);
        auto events = outbox.oldest(SIZE_MAX >> 1);
        out << "analytics outbox " << path << ": " << events.size()
            << (events.size() == 1 ? " event" : " events") << ", install id " << outbox.installId() << "\n";
        for (const eng::OutboxEvent& e : events)
            out << e.timestamp << " " << e.id << " " << e.name << " " << e.properties << "\n";
        return 0;
    } catch (const eng::StoreError& e) {
        err << "naval outbox: " << e.what() << "\n";
        return 1;
    }
}

const bool added = (addMode({"outbox", "print the analytics events waiting to be sent", outboxMain}), true);

}  // namespace

}  // namespace naval
