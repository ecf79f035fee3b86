// Subtitle events to WebVTT cues: the layouts of the packet text, the times
// (from the event's fields or from the packet), cue numbers and headers, the
// time parser and the space remover, payloads without a terminator.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DemuxFF.h"

namespace {

// One conversion: the cue appended and where the next event begins (as an
// offset into the text, or -1 for none).
struct Converted {
    std::string cue;
    long nNext;
};

class LiveEventTest : public ::testing::Test {
protected:
    // Converts the event at offset nFrom of text; the text is handed over
    // in a heap block of exactly its size, without a terminator, so that a
    // read past its end shows under AddressSanitizer.
    Converted Convert(const std::string& text, size_t nFrom = 0, long long llStart = 0, long long llEnd = 0)
    {
        std::unique_ptr<char[]> exact(new char[text.size()]);
        memcpy(exact.get(), text.data(), text.size());
        char* pText = exact.get() + nFrom;
        std::vector<char> out(65536, '\0');
        char* pNext =
            m_conv.ChangeToWebVTT(pText, static_cast<int>(text.size() - nFrom), llStart, llEnd, out.data());
        return {out.data(), pNext == nullptr ? -1L : static_cast<long>(pNext - exact.get())};
    }

    CDemuxFF m_conv;
};

const char kHello[] = "Dialogue: 0,0:00:01.50,0:00:03.20,Default,,0,0,0,,Hello, world\r\n";

TEST_F(LiveEventTest, SsaTimesComeFromTheEventOthersFromThePacket)
{
    m_conv.m_nCodecId = AV_CODEC_ID_SSA;
    Converted ssa = Convert(kHello, 0, 61000, 62500);
    EXPECT_EQ(ssa.cue, "\n\n1\n00:00:01.500 --> 00:00:03.200\nHello, world\r\n");
    EXPECT_EQ(ssa.nNext, -1);

    CDemuxFF other;
    for (int nCodec : {int{AV_CODEC_ID_SRT}, 0}) {
        other.m_nCodecId = nCodec;
        other.m_lPrevStart = other.m_lPrevEnd = -1;
        std::vector<char> out(4096, '\0');
        std::string text = kHello;
        other.ChangeToWebVTT(&text[0], static_cast<int>(text.size()), 61000, 62500, out.data());
        EXPECT_NE(std::string(out.data()).find("\n00:01:01.000 --> 00:01:02.500\nHello, world\r\n"),
                  std::string::npos)
            << nCodec << ": " << out.data();
    }
}

TEST_F(LiveEventTest, PacketWithTwoEventsIsConvertedEventByEvent)
{
    m_conv.m_nCodecId = AV_CODEC_ID_SSA;
    const std::string packet = "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,One\r\n"
                               "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,Two\r\n";
    const long nSecond = static_cast<long>(packet.find("Dialogue", 1));

    Converted first = Convert(packet);
    EXPECT_EQ(first.cue, "\n\n1\n00:00:01.000 --> 00:00:02.000\nOne\r\n");
    ASSERT_EQ(first.nNext, nSecond);

    Converted second = Convert(packet, static_cast<size_t>(nSecond));
    EXPECT_EQ(second.cue, "\n\n2\n00:00:03.000 --> 00:00:04.000\nTwo\r\n");
    EXPECT_EQ(second.nNext, -1);
    EXPECT_EQ(m_conv.m_llCueCount, 2);
}

TEST_F(LiveEventTest, EventWithThePreviousTimesContinuesItsCue)
{
    // Packet times (not SSA): the second event repeats the first one's.
    Converted a = Convert("Dialogue: 0,x,x,Default,,0,0,0,,A\r\n", 0, 1000, 2000);
    Converted b = Convert("Dialogue: 0,x,x,Default,,0,0,0,,B\r\n", 0, 1000, 2000);
    Converted c = Convert("Dialogue: 0,x,x,Default,,0,0,0,,C\r\n", 0, 1000, 2500);
    EXPECT_EQ(a.cue, "\n\n1\n00:00:01.000 --> 00:00:02.000\nA\r\n");
    EXPECT_EQ(b.cue, "B\r\n");
    EXPECT_EQ(c.cue, "\n\n3\n00:00:01.000 --> 00:00:02.500\nC\r\n");
    EXPECT_EQ(m_conv.m_lPrevStart, 1000);
    EXPECT_EQ(m_conv.m_lPrevEnd, 2500);
}

TEST_F(LiveEventTest, ContinuingMatroskaEventStartsItsOwnLine)
{
    // These packets hold no line end after the text, so the two texts of one
    // cue would otherwise run together.
    m_conv.m_nCodecId = AV_CODEC_ID_SUBRIP;
    Converted a = Convert("First", 0, 1000, 2000);
    Converted b = Convert("Second", 0, 1000, 2000);
    EXPECT_EQ(a.cue + b.cue, "\n\n1\n00:00:01.000 --> 00:00:02.000\nFirst\nSecond");
}

TEST_F(LiveEventTest, ContinuingEventNeverMakesAnEmptyLine)
{
    // An empty line would end the cue, and a browser would drop the rest.
    struct Case {
        int nCodec;
        const char* first;
        const char* second;
        const char* text;
    } cases[] = {
        {AV_CODEC_ID_ASS, "0,0,Default,,0,0,0,,First line\\N", "1,0,Default,,0,0,0,,Second event",
         "First line\nSecond event"},
        {AV_CODEC_ID_ASS, "0,0,Default,,0,0,0,,", "1,0,Default,,0,0,0,,After an empty one", "After an empty one"},
        {AV_CODEC_ID_ASS, "0,0,Default,,0,0,0,,One", "1,0,Default,,0,0,0,,\\N", "One"},
        {AV_CODEC_ID_SUBRIP, "Ends in CR LF\r\n", "Next", "Ends in CR LF\r\nNext"},
        {AV_CODEC_ID_MOV_TEXT, "Line\n", "Next", "Line\nNext"},
        {AV_CODEC_ID_WEBVTT, "<i>Line</i>", "Next", "<i>Line</i>\nNext"},
        {AV_CODEC_ID_TEXT, "", "Next", "Next"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        CDemuxFF conv;
        conv.m_nCodecId = c.nCodec;
        std::string first = c.first;
        std::string second = c.second;
        std::string third = c.second;
        std::vector<char> out(4096, '\0');
        conv.ChangeToWebVTT(&first[0], static_cast<int>(first.size()), 1000, 2000, out.data());
        std::string cue = out.data();
        out[0] = '\0';
        conv.ChangeToWebVTT(&second[0], static_cast<int>(second.size()), 1000, 2000, out.data());
        cue += out.data();
        EXPECT_EQ(cue, std::string("\n\n1\n00:00:01.000 --> 00:00:02.000\n") + c.text);
    }
}

TEST_F(LiveEventTest, TimeStampsKeepHoursUnwrapped)
{
    Converted c = Convert("Dialogue: 0,x,x,Default,,0,0,0,,Late", 0, 3723004, 360000000);
    EXPECT_EQ(c.cue, "\n\n1\n01:02:03.004 --> 100:00:00.000\nLate");
}

TEST_F(LiveEventTest, DialogueInsideTheTextStartsTheNextEvent)
{
    m_conv.m_nCodecId = AV_CODEC_ID_SSA;
    const std::string packet = "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,He said Dialogue, twice\r\n";
    Converted first = Convert(packet);
    EXPECT_EQ(first.cue, "\n\n1\n00:00:01.000 --> 00:00:02.000\nHe said ");
    ASSERT_EQ(first.nNext, static_cast<long>(packet.find("Dialogue, twice")));

    // What is left has too few commas for an event: its times read 0 and it
    // shows no text, for the shortest time a cue has.
    Converted rest = Convert(packet, static_cast<size_t>(first.nNext));
    EXPECT_EQ(rest.cue, "\n\n2\n00:00:00.000 --> 00:00:00.100\n");
    EXPECT_EQ(rest.nNext, -1);
}

TEST_F(LiveEventTest, FieldsAndTextOfTheDialogueLayout)
{
    char szCue[1026];
    char szStart[21];
    char szEnd[21];
    memset(szCue, 'q', sizeof(szCue));
    std::string text = kHello;
    EXPECT_EQ(m_conv.FindAssSubpicText(&text[0], static_cast<int>(text.size()), szCue, 1024, szStart, szEnd),
              nullptr);
    // Each field copy takes 20 characters and may run into the next field.
    EXPECT_STREQ(szStart, "0:00:01.50,0:00:03.2");
    EXPECT_STREQ(szEnd, "0:00:03.20,Default,,");
    EXPECT_STREQ(szCue, "Hello, world\r\n");

    // Nothing to split: nothing is written.
    memset(szCue, 'q', sizeof(szCue));
    memset(szStart, 'q', sizeof(szStart));
    std::string plain = "no event, here";
    EXPECT_EQ(m_conv.FindAssSubpicText(&plain[0], static_cast<int>(plain.size()), szCue, 1024, szStart, szEnd),
              nullptr);
    EXPECT_EQ(m_conv.FindAssSubpicText(nullptr, 10, szCue, 1024, szStart, szEnd), nullptr);
    EXPECT_EQ(m_conv.FindAssSubpicText(&text[0], 0, szCue, 1024, szStart, szEnd), nullptr);
    EXPECT_EQ(szCue[0], 'q');
    EXPECT_EQ(szStart[0], 'q');

    // A packet without "Dialogue" still counts as an event and, on a stream
    // with packet times, still gets its header.
    Converted none = Convert("just text", 0, 5000, 6000);
    EXPECT_EQ(none.cue, "\n\n1\n00:00:05.000 --> 00:00:06.000\n");
}

TEST_F(LiveEventTest, PacketsOfOneEventEach)
{
    struct Case {
        int nCodec;
        std::string packet;
        std::string text;
    } cases[] = {
        // The text is everything after the 8th comma, commas included, and
        // "Dialogue" in it is just a word.
        {AV_CODEC_ID_ASS, "0,0,Default,,0,0,0,,Hello, {\\i1}world{\\i0}", "Hello, <i>world</i>"},
        {AV_CODEC_ID_ASS, "7,0,Default,,0,0,0,,Dialogue: 0,1,2,3,4,5,6,7,8,9", "Dialogue: 0,1,2,3,4,5,6,7,8,9"},
        {AV_CODEC_ID_ASS, "1,0,Default,,0,0,0,,Third\\Nline", "Third\nline"},
        {AV_CODEC_ID_ASS, "0,0,Default", ""},  // too few fields: no text
        // A SubRip payload is the cue text itself.
        {AV_CODEC_ID_SUBRIP, "Two\nlines", "Two\nlines"},
        {AV_CODEC_ID_SUBRIP, "{\\i1}Dialogue: 0,a,b,c,d,e,f,g,h,i", "<i>Dialogue: 0,a,b,c,d,e,f,g,h,i</i>"},
        // The text of a mov_text sample, a WebVTT cue or a raw text packet
        // is written as SubRip text is.
        {AV_CODEC_ID_WEBVTT, "<c.yellow>x</c> <v Bob>hi</v> &amp; AT&T --> <00:00:01.500>",
         "<c.yellow>x</c> <v Bob>hi</v> &amp; AT&amp;T --&gt; <00:00:01.500>"},
        {AV_CODEC_ID_MOV_TEXT, "Two\nlines, <B>bold</B>", "Two\nlines, <b>bold</b>"},
        {AV_CODEC_ID_TEXT, "Dialogue: 0,1,2,3,4,5,6,7,8,9", "Dialogue: 0,1,2,3,4,5,6,7,8,9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packet);
        CDemuxFF conv;
        conv.m_nCodecId = c.nCodec;
        std::unique_ptr<char[]> exact(new char[c.packet.size()]);
        memcpy(exact.get(), c.packet.data(), c.packet.size());  // no terminator
        std::vector<char> out(65536, '\0');
        EXPECT_EQ(conv.ChangeToWebVTT(exact.get(), static_cast<int>(c.packet.size()), 61000, 62500, out.data()),
                  nullptr);
        EXPECT_EQ(std::string(out.data()), "\n\n1\n00:01:01.000 --> 00:01:02.500\n" + c.text);
    }
}

TEST_F(LiveEventTest, PayloadTextByCodec)
{
    const std::string styl("\0\0\0\x0Cstyl\0\x01\0\0", 12);
    struct Case {
        int nCodec;
        std::string payload;
        bool bEvent;
        std::string text;
    } cases[] = {
        // A mov_text sample: 16-bit big-endian length, the text, style boxes.
        {AV_CODEC_ID_MOV_TEXT, std::string("\0\x05Hello", 7) + styl, true, "Hello"},
        {AV_CODEC_ID_MOV_TEXT, std::string("\0\x0Aline\nbreak", 12), true, "line\nbreak"},
        {AV_CODEC_ID_MOV_TEXT, std::string("\x01\x02", 2) + std::string(258, 'x'), true, std::string(258, 'x')},
        // A length past the sample: the text ends with the sample.
        {AV_CODEC_ID_MOV_TEXT, std::string("\0\x09Hi", 4), true, "Hi"},
        {AV_CODEC_ID_MOV_TEXT, std::string("\xFF\xFF", 2), false, ""},
        // No text: the sample only ends the cue before it.
        {AV_CODEC_ID_MOV_TEXT, std::string("\0\0", 2), false, ""},
        {AV_CODEC_ID_MOV_TEXT, std::string("\0\0", 2) + styl, false, ""},
        {AV_CODEC_ID_MOV_TEXT, std::string("\0", 1), false, ""},
        {AV_CODEC_ID_MOV_TEXT, "", false, ""},
        // Every other payload is the text itself.
        {AV_CODEC_ID_WEBVTT, "<v Bob>Hi &amp; bye", true, "<v Bob>Hi &amp; bye"},
        {AV_CODEC_ID_TEXT, std::string("\0\x05Hello", 7), true, std::string("\0\x05Hello", 7)},
        {AV_CODEC_ID_SUBRIP, "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.payload));
        CDemuxFF conv;
        conv.m_nCodecId = c.nCodec;
        // Exactly the payload's size, so that a read past it shows.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.payload.size() + 1]);
        memcpy(exact.get(), c.payload.data(), c.payload.size());
        std::string_view text;
        const uint8_t* pData = c.payload.empty() ? nullptr : exact.get();
        ASSERT_EQ(conv.PayloadText(pData, static_cast<int>(c.payload.size()), &text), c.bEvent);
        if (c.bEvent) {
            EXPECT_EQ(std::string(text), c.text);
        }
    }
}

TEST_F(LiveEventTest, UnterminatedPayloadsAreReadWithinTheirLength)
{
    // Convert() hands over heap blocks of the text's exact size; the text
    // stops well before a terminator could be found.
    m_conv.m_nCodecId = AV_CODEC_ID_SSA;
    const std::string packet = std::string(kHello) + "Dialogue: 0,0:00:04.00,0:00:05";
    Converted first = Convert(packet);
    EXPECT_EQ(first.cue, "\n\n1\n00:00:01.500 --> 00:00:03.200\nHello, world\r\n");
    Converted cut = Convert(packet, static_cast<size_t>(first.nNext));
    EXPECT_EQ(cut.nNext, -1);
    // The end field runs to the end of the payload, without its fraction:
    // it reads 0, and the cue gets the shortest time after its start.
    EXPECT_EQ(cut.cue, "\n\n2\n00:00:04.000 --> 00:00:04.100\n");

    // A length shorter than the text ends the text there.
    CDemuxFF conv;
    conv.m_nCodecId = AV_CODEC_ID_SSA;
    std::string text = kHello;
    std::vector<char> out(4096, '\0');
    conv.ChangeToWebVTT(&text[0], static_cast<int>(text.find("world")), 0, 0, out.data());
    EXPECT_EQ(std::string(out.data()), "\n\n1\n00:00:01.500 --> 00:00:03.200\nHello, ");
}

TEST_F(LiveEventTest, CueTextIsWrittenSafelyForWebVtt)
{
    m_conv.m_nCodecId = AV_CODEC_ID_SUBRIP;
    EXPECT_EQ(Convert("a < b --> c\n\nend", 0, 0, 1000).cue,
              "\n\n1\n00:00:00.000 --> 00:00:01.000\na &lt; b --&gt; c\nend");

    // Escaping may make the text longer than a cue text: it is not cut.
    const std::string many(300, '<');
    std::string escaped;
    for (int i = 0; i < 300; ++i) escaped += "&lt;";
    EXPECT_EQ(Convert(many, 0, 0, 2000).cue, "\n\n2\n00:00:00.000 --> 00:00:02.000\n" + escaped);

    // A text beyond the cue capacity is cut, not overrun.
    const std::string longText(5000, 'x');
    const std::string cue = Convert(longText, 0, 0, 3000).cue;
    const std::string header = "\n\n3\n00:00:00.000 --> 00:00:03.000\n";
    ASSERT_EQ(cue.compare(0, header.size(), header), 0);
    EXPECT_LE(cue.size() - header.size(), 1023u);
    EXPECT_GE(cue.size() - header.size(), 1000u);
}

TEST_F(LiveEventTest, LongKaraokeEventsShowNoOverrideCode)
{
    // A karaoke event whose override blocks take more than a cue text, with
    // a further event after it: the whole event is converted, the markup
    // covers its text, and nothing of its override code shows.
    m_conv.m_nCodecId = AV_CODEC_ID_SSA;
    std::string karaoke = "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\k10}aah {\\b1}r";
    for (int i = 0; i < 40; ++i) karaoke += "{\\alpha&HFF&\\3c&H000000&\\t(1931,2074,\\alpha&H00&)}x";
    const std::string packet = karaoke + "\r\nDialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,Two\r\n";
    ASSERT_GT(karaoke.size(), 2000u);
    const Converted first = Convert(packet);
    EXPECT_EQ(first.cue, "\n\n1\n00:00:01.000 --> 00:00:02.000\naah <b>r" + std::string(40, 'x') + "</b>\r\n");
    EXPECT_EQ(first.nNext, static_cast<long>(karaoke.size() + 2));

    // Cut to a cue text, the text keeps its closing tag.
    m_conv.m_nCodecId = AV_CODEC_ID_SUBRIP;
    const Converted cut = Convert("{\\i1}" + std::string(3000, 'y'), 0, 0, 1000);
    const std::string header = "\n\n2\n00:00:00.000 --> 00:00:01.000\n";
    EXPECT_EQ(cut.cue, header + "<i>" + std::string(1023 - 7, 'y') + "</i>");
}

TEST(SsaParseTime, ReadsHoursMinutesSecondsAndTheFraction)
{
    struct Case {
        const char* text;
        int ms;
    } cases[] = {
        {"0:00:05.00", 5000},
        {"1:02:03.45", 3723450},
        {" 0 : 00 : 05 . 5", 5500},
        {"0:00:05.05", 5050},
        {"0:00:05.500", 5500},
        {"0:00:05.5009", 5500},
        {"0:00:01.50,0:00:03.2", 1500},  // a field copy that ran on
        {"10:00:00.00\r\n", 36000000},
        // No two ':' with a '.' after them: no time.
        {"", 0},
        {"0:05.00", 0},
        {"0:00:05", 0},
        {"Default,,0,0,0,,Hi", 0},
    };
    for (const Case& c : cases) {
        char sz[21];
        memset(sz, 0, sizeof(sz));
        strncpy(sz, c.text, 20);
        EXPECT_EQ(SsaParseTime(sz), c.ms) << "'" << c.text << "'";
    }
    EXPECT_EQ(SsaParseTime(nullptr), 0);
}

TEST(RemoveAllSpace, DropsSpacesCutsAtTheLineEndAndPadsLikeStrncpy)
{
    char sz[24];
    memset(sz, '#', sizeof(sz));
    memcpy(sz, "a b\tc\r\nd", 9);
    RemoveAllSpace(sz, 20);
    EXPECT_EQ(std::string(sz, 4), "ab\tc");
    for (int i = 4; i < 20; ++i) EXPECT_EQ(sz[i], '\0') << i;
    EXPECT_EQ(sz[20], '#');  // the bound holds

    // A text as long as the bound is written without a terminator.
    char spaced[8] = "a b c d";
    RemoveAllSpace(spaced, 4);
    EXPECT_EQ(std::string(spaced, 8), std::string("abcdc d\0", 8));

    char empty[4] = {'\0', 'x', 'y', 'z'};
    RemoveAllSpace(empty, 4);
    EXPECT_EQ(std::string(empty, 4), std::string("\0xyz", 4));
    RemoveAllSpace(nullptr, 4);
}

}  // namespace
