#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kovrel {

// CTest keeps the output of tests that pass or are skipped to its log file; this one line per skip, which
// scripts/run-tests.sh picks out of that log, puts the reason on the console.
class SkipReasonPrinter : public ::testing::EmptyTestEventListener {
public:
    static constexpr const char* marker = "[ SKIPPED BECAUSE ]";

    // UnitTest::current_test_info() would take the lock that gtest may hold while it reports a result:
    // the test's name is kept here instead.
    void OnTestStart(const ::testing::TestInfo& test) override {
        name_ = std::string(test.test_suite_name()) + "." + test.name();
    }

    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.skipped()) return;
        std::string reason = result.message();
        for (char& c : reason) {
            if (c == '\n' || c == '\r') c = ' ';
        }
        std::fprintf(stderr, "%s %s: %s\n", marker, name_.c_str(),
                     reason.empty() ? "(no reason given)" : reason.c_str());
        std::fflush(stderr);
    }

private:
    std::string name_;
};

}  // namespace kovrel
