#include "engine/core/debug.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Sink {
    std::vector<std::string> texts;
};

void record(const char* text, void* context) { static_cast<Sink*>(context)->texts.push_back(text); }

struct DebugHandlerTest : ::testing::Test {
    void SetUp() override {
        _baDebugOpen();
        BaDebugHandler h{record, &sink};
        BaDebugHandlerSet(0, &h);
    }
    void TearDown() override { _baDebugClose(); }

    std::string last() const { return sink.texts.empty() ? "<none>" : sink.texts.back(); }

    Sink sink;
};

TEST_F(DebugHandlerTest, MessagesGoToTheHandlerOfTheirClass) {
    _baDebugOpen();
    Sink sinks[baDEBUGCLASSCOUNT];
    // Classes 0-5 get a handler each; 6 stays empty and drops its messages.
    for (int i = 0; i < 6; ++i) {
        BaDebugHandler h{record, &sinks[i]};
        EXPECT_EQ(BaDebugHandlerSet(i, &h), 1);
    }
    for (int i = 0; i < baDEBUGCLASSCOUNT; ++i) BaDebugPrint(BaDebugHandlerGet(i), "class %d", i);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(sinks[i].texts, std::vector<std::string>{"class " + std::to_string(i)});
    }
    EXPECT_TRUE(sinks[6].texts.empty());

    // Replacing one class leaves the others alone; the pair is copied.
    Sink other;
    BaDebugHandler h{record, &other};
    BaDebugHandlerSet(3, &h);
    h.context = nullptr;
    BaDebugPrint(BaDebugHandlerGet(3), "again");
    BaDebugPrint(BaDebugHandlerGet(4), "again");
    EXPECT_EQ(other.texts, std::vector<std::string>{"again"});
    EXPECT_EQ(sinks[4].texts.size(), 2u);
    EXPECT_EQ(sinks[3].texts.size(), 1u);

    // Closing empties every class.
    _baDebugClose();
    for (int i = 0; i < baDEBUGCLASSCOUNT; ++i) EXPECT_EQ(BaDebugHandlerGet(i)->function, nullptr);
}

TEST_F(DebugHandlerTest, ClassOutOfRangeIsRefused) {
    BaDebugHandler h{record, &sink};
    for (int cls : {-1, int(baDEBUGCLASSCOUNT), 1000}) {
        EXPECT_EQ(BaDebugHandlerSet(cls, &h), 0) << cls;
        EXPECT_EQ(BaDebugHandlerGet(cls), nullptr) << cls;
    }
    EXPECT_EQ(BaDebugHandlerSet(1, nullptr), 0);
    EXPECT_EQ(BaDebugHandlerGet(1)->function, nullptr);
}

TEST_F(DebugHandlerTest, EmptyEntryDoesNothing) {
    // No handler: nothing is formatted, so the missing arguments are never read.
    BaDebugPrint(BaDebugHandlerGet(2), "%s %s %d %f");
    BaDebugPrint(nullptr, "%s %s");
    BaDebugHandler empty{nullptr, &sink};
    BaDebugPrint(&empty, "%s");
    EXPECT_TRUE(sink.texts.empty());
}

TEST_F(DebugHandlerTest, Formatting) {
    const BaDebugHandler* e = BaDebugHandlerGet(0);
    struct Case {
        std::function<void()> print;
        std::string text;
    };
    const Case cases[] = {
        {[&] { BaDebugPrint(e, "%d%%%x%", 5); }, "5%x%"},
        {[&] { BaDebugPrint(e, "lap %d of %d: %s", 2, 3, "ok"); }, "lap 2 of 3: ok"},
        {[&] { BaDebugPrint(e, "%d", -2147483647 - 1); }, "-2147483648"},
        {[&] { BaDebugPrint(e, "%f|%f", 1.5, -0.25); }, "1.500000|-0.250000"},
        {[&] { BaDebugPrint(e, "[%s]", static_cast<const char*>(nullptr)); }, "[(null)]"},
        // Only %d, %f and %s take an argument; the 7 goes to the %d.
        {[&] { BaDebugPrint(e, "%5d|%u|%c|%d", 7); }, "5d|u|c|7"},
        {[&] { BaDebugPrint(e, "%"); }, "%"},
        {[&] { BaDebugPrint(e, ""); }, ""},
    };
    for (const Case& c : cases) {
        c.print();
        EXPECT_EQ(last(), c.text);
    }
}

TEST_F(DebugHandlerTest, LongTextIsCut) {
    const BaDebugHandler* e = BaDebugHandlerGet(0);
    const size_t max = baDEBUGTEXTSIZE - 1;
    const std::string longText(400, 'x');

    BaDebugPrint(e, "%s", longText.c_str());
    EXPECT_EQ(last(), std::string(max, 'x'));

    BaDebugPrint(e, longText.c_str());  // the format itself too long
    EXPECT_EQ(last(), std::string(max, 'x'));

    // A number that crosses the end is cut mid-way.
    const std::string head(max - 3, 'h');
    BaDebugPrint(e, "%s%d%s", head.c_str(), 123456, "tail");
    EXPECT_EQ(last(), head + "123");

    // %f of a huge value prints over 300 digits.
    char full[512];
    std::snprintf(full, sizeof full, "%f", 1e300);
    BaDebugPrint(e, "%f", 1e300);
    EXPECT_EQ(last(), std::string(full).substr(0, max));

    // Exactly the room left is kept whole.
    BaDebugPrint(e, "%s", std::string(max, 'y').c_str());
    EXPECT_EQ(last(), std::string(max, 'y'));
}

}  // namespace
