#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// CTest keeps the output of tests that pass or are skipped to its log file; this one line per skip, which
// scripts/run-tests.sh picks out of that log, puts the reason on the console.
class SkipReasonPrinter : public ::testing::EmptyTestEventListener {
public:
    static constexpr const char* marker = "[ SKIPPED BECAUSE ]";

    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.skipped()) return;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string reason = result.message();
        for (char& c : reason) {
            if (c == '\n' || c == '\r') c = ' ';
        }
        std::fprintf(stderr, "%s %s.%s: %s\n", marker, test != nullptr ? test->test_suite_name() : "?",
                     test != nullptr ? test->name() : "?", reason.empty() ? "(no reason given)" : reason.c_str());
        std::fflush(stderr);
    }
};

}  // namespace

// Agent and integration tests drive Qt objects (sockets, timers), which need an application object
// on the main thread.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipReasonPrinter);
    return RUN_ALL_TESTS();
}
