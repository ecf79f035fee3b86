// The rules that turn converted live events into the documents a host gets,
// and the fixed-area appender every writer fills its areas with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoundedCopy.h"
#include "LiveBatch.h"

using namespace sc;

namespace {

std::string Doc(const std::string& text) { return "WEBVTT\n\n" + text; }

std::string Event(int n, const std::string& text)
{
    return "\n\n" + std::to_string(n) + "\n00:00:01.000 --> 00:00:02.000\n" + text;
}

std::string Got(const char* psz) { return psz != nullptr ? std::string(psz) : std::string("(none)"); }

TEST(LiveBatch, GathersUntilTheBoundAndOnlyTheLastEventOfAPacketCloses)
{
    CLiveBatch batch;
    const std::string big(4000, 'x');
    // Under the bound: gathered.
    EXPECT_EQ(Got(batch.Add(Event(1, big), true, nullptr)), "(none)");
    // Past the bound, but not the last event of its packet: still gathered.
    EXPECT_EQ(Got(batch.Add(Event(2, big), false, nullptr)), "(none)");
    const std::string gathered = Event(1, big) + Event(2, big);
    EXPECT_EQ(batch.Length(), gathered.size());
    // The last event of the packet closes the batch and opens the next.
    EXPECT_EQ(Got(batch.Add(Event(3, "c"), true, nullptr)), Doc(gathered));
    EXPECT_EQ(Got(batch.Flush()), Doc(Event(3, "c")));
    EXPECT_EQ(Got(batch.Flush()), "(none)");

    // An event past the bound with nothing gathered goes out alone.
    const std::string huge(CLiveBatch::kBound, 'h');
    EXPECT_EQ(Got(batch.Add(Event(4, huge), true, nullptr)), Doc(Event(4, huge)));
    EXPECT_EQ(batch.Length(), 0u);
}

TEST(LiveBatch, AContinuedCueOpeningABatchGetsItsHeaderAgain)
{
    const SLiveCueHeader header = {7, 61000, 3723004};
    const std::string kHeader = "\n\n7\n00:01:01.000 --> 01:02:03.004\n";
    const std::string fill(CLiveBatch::kBound, 'f');
    struct Case {
        std::string event;
        std::string start;
    } cases[] = {
        // The line end that joined it to the cue's text is not repeated.
        {"\nmore text", kHeader + "more text"},
        {"more text", kHeader + "more text"},
        {"", kHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        CLiveBatch alone;
        EXPECT_EQ(Got(alone.Add(fill + c.event, true, &header)), Doc(kHeader + fill + c.event));
        CLiveBatch after;
        after.Add(Event(1, "a"), true, nullptr);
        EXPECT_EQ(Got(after.Add(c.event + fill, true, &header)), Doc(Event(1, "a")));
        EXPECT_EQ(Got(after.Flush()), Doc(c.start + fill));
    }
    // A replayed cue: any text as its own document.
    CLiveBatch replay;
    EXPECT_EQ(Got(replay.Document("\n\n3\nx")), Doc("\n\n3\nx"));
}

TEST(LiveBatch, AFullAreaIsCutAtACharacter)
{
    // Events of one packet that together pass the area: the gathered text
    // stops at the area's end, never inside a character, and the document
    // keeps what fits after its first line.
    CLiveBatch batch;
    batch.Add(std::string(CLiveBatch::kArea - 3, 'a'), false, nullptr);
    batch.Add("\xE4\xB8\xAD"
              "b",
              false, nullptr);
    EXPECT_EQ(batch.Length(), CLiveBatch::kArea - 3);
    EXPECT_EQ(Got(batch.Flush()), Doc(std::string(CLiveBatch::kArea - 1 - 8, 'a')));
}

TEST(FixedArea, AppendsWholeOrStopsAndCutsByItsRule)
{
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        bool bCut;  // the last piece through AppendCut, the others through Append
        eCut eRule;
        size_t nCap;
        std::string expected;
    } cases[] = {
        {"fits", {"ab", "cd"}, false, eCut::eAnyByte, 5, "abcd"},
        {"whole or stop", {"ab", "<i>", "c"}, false, eCut::eAnyByte, 5, "ab"},
        {"stops for good", {"abc", "<i>", "d"}, false, eCut::eAnyByte, 5, "abc"},
        {"any byte", {"a", "\xC3\xA9\xC3\xA9"}, true, eCut::eAnyByte, 5, "a\xC3\xA9\xC3"},
        {"character", {"a", "\xC3\xA9\xC3\xA9"}, true, eCut::eCharacter, 5, "a\xC3\xA9"},
        {"mark in the piece", {"ab", "c\\Nd"}, true, eCut::eCharacterOrMark, 5, "abc"},
        {"mark across pieces", {"abc\\", "Nd"}, true, eCut::eCharacterOrMark, 5, "abc"},
        {"no mark", {"abc\\", "xd"}, true, eCut::eCharacterOrMark, 5, "abc\\"},
        {"terminator only", {"a"}, true, eCut::eCharacter, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> buf(c.nCap + 4, '#');
        CFixedArea out(buf.data(), c.nCap);
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            if (c.bCut && i + 1 == c.pieces.size())
                out.AppendCut(c.pieces[i], c.eRule);
            else
                out.Append(c.pieces[i]);
        }
        EXPECT_EQ(std::string(out.Text()), c.expected);
        EXPECT_EQ(out.Length(), c.expected.size());
        for (size_t i = c.nCap; i < buf.size(); ++i) EXPECT_EQ(buf[i], '#') << "written past the area";
    }
}

}  // namespace
