// Cost of turning envelopes into wire text and back: a full deck push (8 pages of 8 buttons with every kind
// of action and icon) and the smallest frequent request, a button press. The RapidJSON runs are the anchor:
// a plain parse of the same text to its DOM and a plain write of that DOM, in the same run, so the codec's
// figures read as ratios to them.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "shared/JsonDocument.h"
#include "shared/MessageCodec.h"

using namespace kovrel;

namespace {

// Builds a fixed id whose last group is n zero-padded to twelve digits, so each n gives a distinct
// id that is the same on every run. text holds the 36 characters plus the terminator.
Uuid numbered(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "7A8B0000-0000-4000-8000-%012d", n);
    return *Uuid::parse(text);
}

// index % 8 chooses one of eight action kinds, so each page of eight buttons holds every kind
// once.
Action actionFor(int index) {
    const KeyCombo save{1, {KeyModifier::command, KeyModifier::shift}, "S"};
    const KeyCombo enter{36, {}, {}};
    switch (index % 8) {
        case 0:
            return Action::focusApp("org.mozilla.firefox", FrontmostBehavior::nextWindow);
        case 1:
            return Action::focusWindow("org.kde.kate", "메모 — 초안");
        case 2:
            // Alternates by index: buttons 2, 18, 34 and 50 get volume, and 10, 26, 42 and 58 get
            // brightness.
            return Action::systemControl(index % 16 == 2 ? SystemControl::volume : SystemControl::brightness);
        case 3:
            return Action::keyCombo(save);
        case 4:
            return Action::keySequence({save, enter, KeyCombo{53, {KeyModifier::control}, "Esc"}}, 80);
        case 5:
            return Action::keyHold(KeyCombo{49, {KeyModifier::option}, "Space"});
        case 6:
            return Action::minimizeAllWindows();
        default:
            // The eighth kind is built by parsing JSON text rather than by a factory call.
            return Action::fromJson(
                       Json::parse(R"({"kind":"macro","steps":[{"wait":120},{"text":"안녕"}],"v":2.5})"))
                .value();
    }
}

// Cycles through app, symbol, emoji and no icon, so a quarter of the buttons carry none.
std::optional<ButtonIcon> iconFor(int index) {
    switch (index % 4) {
        case 0:
            return ButtonIcon::app("org.mozilla.firefox");
        case 1:
            return ButtonIcon::symbol("speaker.wave.2");
        case 2:
            return ButtonIcon::fromJson(Json::parse(R"({"kind":"emoji","glyph":"🎚","tint":[0.2,0.4,1]})"))
                .value();
        default:
            return std::nullopt;
    }
}

// Eight pages of eight buttons, 64 in all, with button index p*8+b from 0 to 63. The row is b/4
// and the column is b%4, so b=5 is row 1, column 1. Ids come from numbered: 1 for the profile, 100
// to 107 for the pages and 1000 to 1063 for the buttons, so only the envelope's random id changes
// between runs.
Envelope fullDeckSync() {
    Profile profile{numbered(1), {}};
    for (int p = 0; p < 8; ++p) {
        // Even pages carry an app id and odd pages carry none.
        Page page{numbered(100 + p),
                  "페이지 " + std::to_string(p + 1),
                  p % 2 == 0 ? std::optional<std::string>("org.kde.kate") : std::nullopt,
                  {}};
        for (int b = 0; b < 8; ++b) {
            const int index = p * 8 + b;
            page.buttons.emplace_back(numbered(1000 + index), b / 4, b % 4, "버튼 " + std::to_string(index),
                                      iconFor(index), actionFor(index));
        }
        profile.pages.push_back(std::move(page));
    }
    return Envelope{Uuid::random(), std::nullopt, Message::profileSync(ProfilePayload{std::move(profile)})};
}

Envelope buttonPress() {
    // A 43-character token and the id of the deck's button with index 5.
    return Envelope{Uuid::random(), std::string(43, 'T'), Message::actionRun(ActionRun{numbered(1005)})};
}

// Encodes the same envelope on every iteration. size keeps the last encoding's length for the
// bytes counter and for the throughput, which is iterations times size.
void encodeBench(benchmark::State& state, const Envelope& envelope) {
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = MessageCodec::encode(envelope);
        size = bytes->size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Encodes once, outside the timed loop, and checks once that the text decodes, so a broken sample
// is reported instead of timing failed decodes.
void decodeBench(benchmark::State& state, const Envelope& envelope) {
    const std::string bytes = MessageCodec::encode(envelope).value();
    if (!MessageCodec::decode(bytes)) {
        state.SkipWithError("sample does not decode");
        return;
    }
    for (auto _ : state) {
        auto decoded = MessageCodec::decode(bytes);
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The Document is created inside the loop, so each iteration includes its setup. The
// full-precision flag makes RapidJSON read numbers in its slower, full-precision mode.
void BM_RapidJsonParseProfileSync8Pages(benchmark::State& state) {
    const std::string bytes = MessageCodec::encode(fullDeckSync()).value();
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse<rapidjson::kParseFullPrecisionFlag>(bytes.data(), bytes.size());
        if (document.HasParseError()) state.SkipWithError("RapidJSON cannot parse the sample");
        benchmark::DoNotOptimize(document);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The DOM is parsed once, outside the loop, so only writing it to compact text is timed. size is
// RapidJSON's output length, which can differ from the codec's.
void BM_RapidJsonWriteProfileSync8Pages(benchmark::State& state) {
    const std::string bytes = MessageCodec::encode(fullDeckSync()).value();
    rapidjson::Document document;
    document.Parse<rapidjson::kParseFullPrecisionFlag>(bytes.data(), bytes.size());
    std::size_t size = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        size = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.counters["bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// The codec's own parse, text to the compact tree the readers walk, without the model: how the decode's
// time divides between parsing and building the records.
void BM_ParseTreeProfileSync8Pages(benchmark::State& state) {
    const std::string bytes = MessageCodec::encode(fullDeckSync()).value();
    for (auto _ : state) {
        auto tree = JsonDocument::parseTree(bytes);
        benchmark::DoNotOptimize(tree);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_EncodeProfileSync8Pages(benchmark::State& state) {
    encodeBench(state, fullDeckSync());
}
void BM_DecodeProfileSync8Pages(benchmark::State& state) {
    decodeBench(state, fullDeckSync());
}
void BM_EncodeActionRun(benchmark::State& state) {
    encodeBench(state, buttonPress());
}
void BM_DecodeActionRun(benchmark::State& state) {
    decodeBench(state, buttonPress());
}

}  // namespace

// Benchmarks run and are reported in the order they are registered here.
BENCHMARK(BM_RapidJsonParseProfileSync8Pages);
BENCHMARK(BM_RapidJsonWriteProfileSync8Pages);
BENCHMARK(BM_ParseTreeProfileSync8Pages);
BENCHMARK(BM_EncodeProfileSync8Pages);
BENCHMARK(BM_DecodeProfileSync8Pages);
BENCHMARK(BM_EncodeActionRun);
BENCHMARK(BM_DecodeActionRun);

// Supplies main, which parses the benchmark library's command-line flags and runs every registered
// benchmark.
BENCHMARK_MAIN();
