// Every file of the fuzz corpus through the fuzzers' own entry points, so that an input that once broke
// a reader stays a regression test in every build, sanitizers included.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/FuzzEntryPoints.h"

#ifndef KOVREL_FUZZ_CORPUS_DIR
#error "KOVREL_FUZZ_CORPUS_DIR must name fuzz/corpus"
#endif

namespace kovrel::fuzz {

// gtest prints the parameter in test listings and failures.
void PrintTo(const Target& target, std::ostream* out) {
    *out << target.name;
}

namespace {

class FuzzCorpusTest : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzCorpusTest, EveryCorpusFileKeepsThePromises) {
    const std::filesystem::path folder = std::filesystem::path(KOVREL_FUZZ_CORPUS_DIR) / GetParam().name;
    std::vector<std::filesystem::path> inputs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    ASSERT_FALSE(error) << folder << ": " << error.message();
    // An empty folder would make this test pass without running anything.
    ASSERT_FALSE(inputs.empty()) << "no corpus files in " << folder;
    std::sort(inputs.begin(), inputs.end());

    for (const auto& input : inputs) {
        std::ifstream file(input, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        ASSERT_TRUE(file.good() || file.eof()) << input;
        const auto finding = GetParam().run(bytes);
        EXPECT_FALSE(finding.has_value()) << input.filename() << ": " << finding.value_or("");
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpusTest, ::testing::ValuesIn(targets().begin(), targets().end()),
                         [](const ::testing::TestParamInfo<Target>& info) {
                             // gtest names allow letters, digits and underscores only: the target names.
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kovrel::fuzz
