// A Java side written in the test: records every static call (class, method, arguments) and answers
// int calls from a table. The proxies it receives are kept so that the test can report results.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/java_bridge.h"

struct FakeJava : eng::JavaBridge {
    struct Call {
        std::string cls;
        std::string method;
        eng::JavaArgs args;
        bool wantsInt = false;
    };
    bool android = true;
    std::vector<Call> calls;
    std::vector<std::string> classLookups;
    std::map<std::string, int32_t> intResults;  // by method name; 0 when absent

    bool isAndroid() const override { return android; }
    std::shared_ptr<eng::JavaClass> findClass(const std::string& name) override {
        classLookups.push_back(name);
        return std::make_shared<Class>(*this, name);
    }
    // The proxy passed as the first argument of call `i`, or null.
    std::shared_ptr<eng::JavaProxy> proxyOf(size_t i) const {
        if (i >= calls.size() || calls[i].args.empty()) return nullptr;
        auto* p = std::get_if<std::shared_ptr<eng::JavaProxy>>(&calls[i].args[0]);
        return p ? *p : nullptr;
    }
    std::vector<std::string> methods() const {
        std::vector<std::string> out;
        for (const Call& c : calls) out.push_back(c.method);
        return out;
    }

private:
    struct Class : eng::JavaClass {
        Class(FakeJava& j, std::string n) : java(j), name(std::move(n)) {}
        void callStatic(const std::string& method, const eng::JavaArgs& args) override {
            java.calls.push_back({name, method, args, false});
        }
        int32_t callStaticInt(const std::string& method, const eng::JavaArgs& args) override {
            java.calls.push_back({name, method, args, true});
            auto it = java.intResults.find(method);
            return it == java.intResults.end() ? 0 : it->second;
        }
        FakeJava& java;
        std::string name;
    };
};
