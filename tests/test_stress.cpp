// Stress and fault cases: every slot at once with opens that fail and opens
// that succeed; many live converters driven from several host threads at
// once; media files cut short or changed on disk while they are read;
// subtitle files that change between detection and loading or while they
// are opened; outputs that cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DemuxCustom.h"
#include "DemuxFF.h"
#include "FFmpegLoader.h"
#include "STDemux.h"
#include "TaviLog.h"
#include "LiveRecord.h"
#include "TestSupport.h"
#include "TextConversion.h"

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::StdoutCapture;
using testsupport::Wide;
using testsupport::WriteFile;

namespace {

// ---- subtitle files --------------------------------------------------------

// The codes an open may answer for a file it does not load.
bool IsOpenFailure(int nResult)
{
    for (int nCode : {eJSTErrParam, eJSTErrOpen, eJSTErrEmptyFile, eJSTErrFormat, eJSTErrUnSupport, eJSTErrIconv})
        if (nResult == nCode) return true;
    return false;
}

using testsupport::Stamp;

std::string SrtStamp(long ms) { return Stamp(ms, ','); }

// nCues SubRip cues "<stem> 1", "<stem> 2", ... from lFirst on, one a second.
std::string Srt(int nCues, const std::string& stem, long lFirst = 1000)
{
    std::string out;
    for (int i = 0; i < nCues; ++i) {
        const long lStart = lFirst + 1000L * i;
        out += std::to_string(i + 1) + "\n" + SrtStamp(lStart) + " --> " + SrtStamp(lStart + 500) + "\n" + stem +
               " " + std::to_string(i + 1) + "\n\n";
    }
    return out;
}

const char kSami[] = "<SAMI>\r\n<BODY><SYNC Start=1000><P>hi</BODY>\r\n</SAMI>\r\n";
const char kProse[] = "A line of ordinary prose, nothing more.\n";
const char kAssWithoutEvents[] = "[Script Info]\r\nTitle: x\r\n\r\n[V4+ Styles]\r\n";
const char kAss[] = "[Script Info]\r\n\r\n[Events]\r\n"
                    "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,hi\r\n";

// Detected as UTF-8, but one sequence is broken: the whole-file conversion fails.
std::string InvalidUtf8Srt()
{
    std::string text = "1\n00:00:01,000 --> 00:00:02,000\n";
    for (int i = 0; i < 20; ++i)
        text += "Gr\xC3\xBC\xC3\x9F"
                "e aus K\xC3\xB6ln\n";
    return text + "\n2\n00:00:03,000 --> 00:00:04,000\nbad \xC3\x28 byte\n";
}

int Quietly(const std::function<int()>& call)
{
    StdoutCapture quiet;
    return call();
}

int OpenSlot(const std::string& path, bool bNull = false)
{
    std::wstring wide = Wide(path);
    return Quietly([&] { return JSTOpenSubTitleFile(bNull ? nullptr : &wide[0], 0); });
}

// Walks every cue of a slot by time, from the earliest start on.
template <class Fn>
int WalkSlot(int nSlot, Fn&& fn)
{
    long lTime = LONG_MIN / 2;
    stSubTitle* cue = nullptr;
    long lDelta = 0;
    int n = 0;
    while (n < 10000 && JSTGetNearbySubTitle(nSlot, lTime, &cue, &lDelta) == 0) {
        do {
            fn(*cue);
            ++n;
        } while (JSTGetRemainSubTitle(nSlot, &cue) == 0);
        lTime = static_cast<long>(cue->lStart) + 1;
    }
    return n;
}

TEST(StressSlots, EverySlotThroughFailingAndSucceedingOpens)
{
    JSTInitLib();
    // Sixteen loadable files, each with a cue of its own, so that every
    // answer shows which file a slot holds.
    std::vector<std::string> good;
    for (int i = 0; i < kSlotCount; ++i)
        good.push_back(
            WriteFile("good" + std::to_string(i) + ".srt", Srt(1, "file" + std::to_string(i), 1000 + i)));
    const std::string dir = ScratchDir() + "/adir.srt";
    mkdir(dir.c_str(), 0755);
    struct Bad {
        std::string name;
        std::string path;
        bool bNull;
        int nResult;
    };
    const Bad bad[] = {
        {"missing", ScratchDir() + "/missing.srt", false, eJSTErrOpen},
        {"directory", dir, false, eJSTErrOpen},
        {"empty", WriteFile("empty.srt", ""), false, eJSTErrEmptyFile},
        {"webvtt lookalike", WriteFile("notvtt.vtt", "WEBVTTX\n\n00:01.000 --> 00:02.000\nHi\n"), false,
         eJSTErrParam},
        {"prose", WriteFile("prose.txt", kProse), false, eJSTErrParam},
        {"bad charset", WriteFile("badutf8.srt", InvalidUtf8Srt()), false, eJSTErrIconv},
        {"no events", WriteFile("noevents.ass", kAssWithoutEvents), false, eJSTErrFormat},
        {"empty path", "", false, eJSTErrParam},
        {"null path", "", true, eJSTErrParam},
    };
    const int nBad = static_cast<int>(sizeof(bad) / sizeof(bad[0]));

    // What each slot should hold: the index of its file, or -1.
    std::array<int, kSlotCount> model;
    model.fill(-1);
    auto lowestFree = [&] {
        for (int i = 0; i < kSlotCount; ++i)
            if (model[i] < 0) return i;
        return -1;
    };
    uint32_t seed = 20240601u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };

    int nFullGood = 0, nFullBad = 0, nOpened = 0, nQueried = 0, nClosed = 0;
    for (int step = 0; step < 800; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const unsigned pick = next() % 100;
        const int nFree = lowestFree();
        if (pick < 42) {
            const int f = static_cast<int>(next() % kSlotCount);
            const int r = OpenSlot(good[f]);
            if (nFree < 0) {
                EXPECT_EQ(r, eJSTErrNoFreeSlot);
                ++nFullGood;
            } else {
                EXPECT_EQ(r, nFree);
                model[nFree] = f;
                ++nOpened;
            }
        } else if (pick < 70) {
            const Bad& b = bad[next() % nBad];
            const int r = OpenSlot(b.path, b.bNull);
            EXPECT_EQ(r, nFree < 0 ? eJSTErrNoFreeSlot : b.nResult) << b.name;
            if (nFree < 0) ++nFullBad;
        } else if (pick < 87) {
            // -1 to 16: both ends lie outside the table.
            const long lSlot = static_cast<long>(next() % (kSlotCount + 2)) - 1;
            const int r = Quietly([&] { return JSTClose(lSlot); });
            if (lSlot < 0 || lSlot >= kSlotCount) {
                EXPECT_EQ(r, eJSTErrParam);
            } else if (model[lSlot] < 0) {
                EXPECT_EQ(r, eJSTErrNoObject);
            } else {
                EXPECT_EQ(r, 0);
                model[lSlot] = -1;
                ++nClosed;
            }
        } else if (pick < 99) {
            const long lSlot = static_cast<long>(next() % kSlotCount);
            stSubTitle* cue = nullptr;
            long lDelta = 0;
            const int r = JSTGetNearbySubTitle(lSlot, 0, &cue, &lDelta);
            if (model[lSlot] < 0) {
                EXPECT_EQ(r, eJSTErrNoObject);
                EXPECT_EQ(JSTGetRemainSubTitle(lSlot, &cue), eJSTErrNoObject);
            } else {
                ASSERT_EQ(r, 0);
                EXPECT_EQ(std::string(cue->szText), "file" + std::to_string(model[lSlot]) + " 1");
                EXPECT_EQ(lDelta, 1000 + model[lSlot]);
                EXPECT_EQ(JSTGetRemainSubTitle(lSlot, &cue), eJSTErrNoSubTitle);
                ++nQueried;
            }
        } else {
            EXPECT_EQ(Quietly(JSTCleanLib), 0);
            model.fill(-1);
        }
        for (int i = 0; i < kSlotCount; ++i) ASSERT_EQ(g_arSTObj[i] != nullptr, model[i] >= 0) << "slot " << i;
    }
    // The walk went through full tables and everything in between.
    EXPECT_GT(nFullGood, 0);
    EXPECT_GT(nFullBad, 0);
    EXPECT_GT(nOpened, 100);
    EXPECT_GT(nQueried, 20);
    EXPECT_GT(nClosed, 50);

    EXPECT_EQ(Quietly(JSTCleanLib), 0);
    stSubTitle* cue = nullptr;
    long lDelta = 0;
    for (long i = 0; i < kSlotCount; ++i) {
        EXPECT_EQ(g_arSTObj[i], nullptr);
        EXPECT_EQ(JSTGetNearbySubTitle(i, 0, &cue, &lDelta), eJSTErrNoObject);
    }
    // Emptied by the clean-up, the table fills from 0 again.
    for (int i = 0; i < kSlotCount; ++i) EXPECT_EQ(OpenSlot(good[i]), i);
    EXPECT_EQ(OpenSlot(good[0]), eJSTErrNoFreeSlot);
    EXPECT_EQ(Quietly(JSTCleanLib), 0);
}

// The library detects the type from the first 1000 bytes and then loads the
// whole file. What happens to the file in between decides the load alone.
TEST(StressFileChanges, ChangeBetweenDetectionAndLoadingDecidesTheLoad)
{
    // Longer than the detection window, so that a change past it is unseen
    // by the detection.
    const std::string original = Srt(40, "before");
    ASSERT_GT(original.size(), 1000u);
    const std::string cutInText = Srt(2, "before").substr(0, Srt(2, "before").size() - 6);
    enum Change { eDelete, eDirectory, eBytes, eAppend, eRenameOver };
    struct Case {
        const char* name;
        Change change;
        std::string bytes;
        int nResult;
        size_t nCues;
        const char* pszLast;  // text of the latest cue, when there is one
    } cases[] = {
        {"deleted", eDelete, "", eJSTErrOpen, 0, nullptr},
        {"directory", eDirectory, "", eJSTErrOpen, 0, nullptr},
        {"emptied", eBytes, "", eJSTErrEmptyFile, 0, nullptr},
        {"sami", eBytes, kSami, 0, 1, "hi"},
        // The load detects again: a text of no known type is not supported.
        {"prose", eBytes, kProse, eJSTErrUnSupport, 0, nullptr},
        {"ass without events", eBytes, kAssWithoutEvents, eJSTErrFormat, 0, nullptr},
        {"broken utf-8", eBytes, InvalidUtf8Srt(), eJSTErrIconv, 0, nullptr},
        {"broken past the window", eAppend, InvalidUtf8Srt(), eJSTErrIconv, 0, nullptr},
        {"other subrip", eBytes, Srt(3, "after"), 0, 3, "after 3"},
        {"ass", eBytes, kAss, 0, 1, "hi"},
        {"grown", eAppend, Srt(1, "added", 50000), 0, 41, "added 1"},
        {"cut in a text", eBytes, cutInText, 0, 2, "befo"},
        {"renamed over", eRenameOver, Srt(2, "renamed"), 0, 2, "renamed 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteFile(std::string(c.name) + ".srt", original);
        std::wstring wide = Wide(path);
        {
            StdoutCapture quiet;
            CDemuxBase probe;
            ASSERT_EQ(probe.DetectSubTitleFileType(&wide[0]), eJSTFileTypeSRT);
        }
        switch (c.change) {
        case eDelete: ASSERT_EQ(unlink(path.c_str()), 0); break;
        case eDirectory:
            ASSERT_EQ(unlink(path.c_str()), 0);
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
            break;
        case eBytes: WriteFile(std::string(c.name) + ".srt", c.bytes); break;
        case eAppend: WriteFile(std::string(c.name) + ".srt", original + c.bytes); break;
        case eRenameOver: {
            const std::string other = WriteFile(std::string(c.name) + ".new", c.bytes);
            ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
            break;
        }
        }

        CDemuxCustom demux;
        char target[] = "UTF-8";
        demux.SetTagCharset(target);
        int r;
        {
            StdoutCapture quiet;
            r = demux.OpenFile(&wide[0], 0);
        }
        EXPECT_EQ(r, c.nResult);
        EXPECT_EQ(demux.m_listSubTitle.Size(), c.nCues);
        stSubTitle* cue = nullptr;
        long lDelta = 0;
        if (c.pszLast != nullptr) {
            // The latest start: the last cue of the file that was loaded.
            stSubTitle* last = nullptr;
            for (long t = 0; demux.GetNearbySubTitle(t, &cue, &lDelta) == 0; t = cue->lStart + 1L) last = cue;
            ASSERT_NE(last, nullptr);
            EXPECT_STREQ(last->szText, c.pszLast);
        } else {
            EXPECT_EQ(demux.GetNearbySubTitle(0, &cue, &lDelta), eJSTErrNoSubTitle);
        }
        demux.CloseFile();
        if (c.change == eDirectory) rmdir(path.c_str());
    }
}

// One thread rewrites, replaces and deletes a file while the host opens,
// describes and converts it again and again: every answer is one of the
// documented ones, and whatever loads is whole UTF-8 text.
TEST(StressFileChanges, FileRewrittenWhileItIsOpenedAgainAndAgain)
{
    JSTInitLib();
    const std::string path = ScratchDir() + "/racing.srt";
    const std::string fresh = ScratchDir() + "/racing.new";
    const std::string out = ScratchDir() + "/racing.vtt";
    const std::vector<std::string> contents = {
        Srt(3, "small"), Srt(60, "large"), kAss, kAssWithoutEvents, kSami, kProse, "", InvalidUtf8Srt(),
    };
    auto writeAll = [](const std::string& name, const std::string& bytes) {
        FILE* f = fopen(name.c_str(), "wb");
        if (f == nullptr) return;
        // Two writes with a flush between widen the window in which a
        // reader finds half a file.
        const size_t half = bytes.size() / 2;
        fwrite(bytes.data(), 1, half, f);
        fflush(f);
        fwrite(bytes.data() + half, 1, bytes.size() - half, f);
        fclose(f);
    };
    writeAll(path, contents[0]);

    std::atomic<bool> bStop{false};
    std::atomic<int> nChanges{0};
    std::thread writer([&] {
        for (unsigned i = 0; !bStop.load(); ++i) {
            const std::string& bytes = contents[i % contents.size()];
            switch (i % 3) {
            case 0: writeAll(path, bytes); break;
            case 1:
                writeAll(fresh, bytes);
                rename(fresh.c_str(), path.c_str());
                break;
            default:
                unlink(path.c_str());
                // Some time without the file at all.
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                writeAll(path, bytes);
                break;
            }
            ++nChanges;
        }
    });

    std::wstring wide = Wide(path);
    std::wstring wideOut = Wide(out);
    int nLoaded = 0;
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE("open " + std::to_string(i));
        const int r = OpenSlot(path);
        if (r >= 0) {
            EXPECT_EQ(r, 0);
            ++nLoaded;
            const int n = WalkSlot(r, [](const stSubTitle& cue) {
                const size_t len = strnlen(cue.szText, sizeof(cue.szText));
                EXPECT_LE(len, kMaxCueText);
                EXPECT_EQ(ValidUtf8Prefix(cue.szText, len), len);
            });
            EXPECT_LE(n, 60);
            EXPECT_EQ(JSTClose(r), 0);
        } else {
            EXPECT_TRUE(IsOpenFailure(r)) << r;
        }
        if (i % 4 == 0) {
            char info[128];
            const int nInfo = Quietly([&] { return JSTGetSubTitleInfo(&wide[0], info, sizeof(info)); });
            EXPECT_TRUE(nInfo == 0 || IsOpenFailure(nInfo)) << nInfo;
            const int nMake = Quietly([&] { return JSTMakeVTT(&wide[0], &wideOut[0]); });
            EXPECT_TRUE(nMake == 0 || IsOpenFailure(nMake)) << nMake;
            if (nMake == 0) {
                EXPECT_EQ(ReadFile(out).compare(0, 6, "WEBVTT"), 0);
            }
        }
        for (CJSubTitle* slot : g_arSTObj) ASSERT_EQ(slot, nullptr);
    }
    bStop = true;
    writer.join();
    EXPECT_GT(nChanges.load(), 0);
    RecordProperty("loaded", nLoaded);
    Quietly(JSTCleanLib);
}

TEST(StressOutputs, UnwritableOutputGivesMinusTwoAfterTheSourceWasParsed)
{
    const std::string src = WriteFile("src.srt", Srt(2, "cue"));
    const std::string plain = WriteFile("plain.txt", "keep me\n");
    const std::string dir = ScratchDir();
    // Tests run as root, for whom file modes stop nothing: these paths
    // cannot be created by anyone.
    struct Case {
        const char* name;
        std::string dst;
        bool bNull;
    } cases[] = {
        {"directory that does not exist", dir + "/no_such_dir/out.vtt", false},
        {"an existing directory", dir, false},
        {"new entry under /proc", "/proc/sc_stress_output.vtt", false},
        {"inside a regular file", plain + "/x", false},
        {"empty path", "", false},
        {"null path", "", true},
    };
    using MakeFn = int (*)(wchar_t*, wchar_t*);
    const struct {
        const char* name;
        MakeFn make;
    } makers[] = {{"vtt", JSTMakeVTT}, {"srt", JSTMakeSRT}};
    std::wstring wideSrc = Wide(src);
    for (const auto& m : makers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(m.name) + ": " + c.name);
            std::wstring wideDst = Wide(c.dst);
            StdoutCapture capture;
            const int r = m.make(&wideSrc[0], c.bNull ? nullptr : &wideDst[0]);
            const std::string log = capture.Take();
            EXPECT_EQ(r, eJSTErrOpen);
            // The source was loaded whole before the output was tried.
            EXPECT_NE(log.find("GetSubtitleByDirect:m_eFileType==AV_CODEC_ID_SRT(2),SubTitle Count=2\r\n"),
                      std::string::npos)
                << log;
        }
    }
    EXPECT_FALSE(FileExists(dir + "/no_such_dir"));
    EXPECT_FALSE(FileExists("/proc/sc_stress_output.vtt"));
    EXPECT_EQ(ReadFile(plain), "keep me\n");

    // A source that cannot be read is reported before any output is tried.
    std::wstring missing = Wide(dir + "/missing.srt");
    std::wstring procDst = Wide("/proc/sc_stress_output.vtt");
    StdoutCapture capture;
    EXPECT_EQ(JSTMakeVTT(&missing[0], &procDst[0]), eJSTErrOpen);
    EXPECT_EQ(capture.Take().find("GetSubtitleByDirect"), std::string::npos);
}

// Opening a FIFO for reading waits for a writer: the opens refuse what is
// not a regular file, as they refuse a directory, without waiting.
TEST(StressFileKinds, FifoIsRefusedWithoutWaitingForAWriter)
{
    JSTInitLib();
    const std::string fifo = ScratchDir() + "/pipe.srt";
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::promise<int> result;
    std::future<int> done = result.get_future();
    std::thread opener([&] { result.set_value(OpenSlot(fifo)); });
    // A refusal takes moments; two seconds only tell a wait for a writer.
    const bool bAnswered = done.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    // A blocked open needs writers that come and go (one per fopen) to end.
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
    }
    opener.join();
    EXPECT_TRUE(bAnswered) << "the open waited for a writer of the FIFO";
    EXPECT_EQ(done.get(), eJSTErrOpen);
    Quietly(JSTCleanLib);
    unlink(fifo.c_str());
}

// ---- live converters -------------------------------------------------------

using testsupport::kEndLine;
using testsupport::OverLine;

std::string Media(const std::string& name) { return testsupport::MediaPath(name); }

class LiveRun;

// A worker's log lines carry no handle. Its first callback tells the worker
// thread which converter it serves; lines written before that go to the one
// converter a test runs alone, if any.
thread_local LiveRun* t_pWorkerRun = nullptr;
std::atomic<LiveRun*> g_pSoleRun{nullptr};

std::atomic<int> g_nEndLines{0};
std::atomic<int> g_nOverSupported{0};
std::atomic<int> g_nOverUnsupported{0};
std::atomic<int> g_nOtherLines{0};

// One live converter with what it handed out; destroyed with the object.
class LiveRun : public testsupport::CLiveRecord<std::string> {
public:
    LiveRun(const std::string& path, int nStream) : m_wide(Wide(path))
    {
        m_h = JSTStartInterSub(&m_wide[0], nStream, &LiveRun::CallBack, this);
    }
    ~LiveRun() { Destroy(); }
    LiveRun(const LiveRun&) = delete;
    LiveRun& operator=(const LiveRun&) = delete;

    CDemuxFF* Live() const { return static_cast<CDemuxFF*>(m_h); }
    int Play() { return JSTPlaySubpicWebVTT(m_h); }
    int Seek(unsigned long long ullMs) { return JSTSeekSubpicWebVTT(m_h, ullMs); }
    void Destroy()
    {
        JSTInterSubDestroy(m_h);
        m_h = nullptr;
    }

    static void CallBack(const char* pszText, void* pUser)
    {
        LiveRun* self = static_cast<LiveRun*>(pUser);
        t_pWorkerRun = self;
        self->AddDelivery(pszText);
    }

private:
    std::wstring m_wide;
    void* m_h = nullptr;
};

void Sink(const char* pszLine, void*)
{
    const std::string line = pszLine;
    if (line == kEndLine)
        ++g_nEndLines;
    else if (line == OverLine(1))
        ++g_nOverSupported;
    else if (line == OverLine(0))
        ++g_nOverUnsupported;
    else
        ++g_nOtherLines;
    LiveRun* run = t_pWorkerRun != nullptr ? t_pWorkerRun : g_pSoleRun.load();
    if (run != nullptr) run->AddLine(pszLine);
}

struct LiveCue {
    int nNumber;
    long lStart;
    long lEnd;
    std::string text;
    bool operator==(const LiveCue& o) const
    {
        return nNumber == o.nNumber && lStart == o.lStart && lEnd == o.lEnd && text == o.text;
    }
};

long StampMs(const std::string& stamp)
{
    int h = 0, m = 0, s = 0, ms = 0;
    if (sscanf(stamp.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms) != 4) return -1;
    return ((h * 60L + m) * 60L + s) * 1000L + ms;
}

// The cues of a run's deliveries in order. Each delivery is "WEBVTT\n\n" and
// cues that each begin with "\n\n"; a delivery may begin with a line that
// continues the previous delivery's last cue.
bool ParseCues(const std::vector<std::string>& deliveries, std::vector<LiveCue>& cues)
{
    for (const std::string& d : deliveries) {
        if (d.compare(0, 8, "WEBVTT\n\n") != 0) return false;
        size_t pos = 8;
        while (pos < d.size()) {
            const bool bContinues = d.compare(pos, 2, "\n\n") != 0;
            if (bContinues && (d[pos] != '\n' || cues.empty())) return false;
            pos += bContinues ? 1 : 2;
            size_t end = d.find("\n\n", pos);
            if (end == std::string::npos) end = d.size();
            const std::string block = d.substr(pos, end - pos);
            pos = end;
            if (bContinues) {
                cues.back().text += "\n" + block;
                continue;
            }
            const size_t eol1 = block.find('\n');
            const size_t eol2 = eol1 == std::string::npos ? eol1 : block.find('\n', eol1 + 1);
            if (eol2 == std::string::npos) return false;
            const std::string timing = block.substr(eol1 + 1, eol2 - eol1 - 1);
            const size_t arrow = timing.find(" --> ");
            if (arrow == std::string::npos) return false;
            cues.push_back({atoi(block.substr(0, eol1).c_str()), StampMs(timing.substr(0, arrow)),
                            StampMs(timing.substr(arrow + 5)), block.substr(eol2 + 1)});
        }
    }
    return true;
}

// long_ass.mkv (see make_live_media.sh): event k of 120 runs from
// (k - 1) * 500 ms for 400 ms.
constexpr int kLongEvents = 120;
constexpr size_t kBatchBound = 8097;

std::string LongEventText(int k)
{
    char sz[80];
    snprintf(sz, sizeof(sz), "Line %03d of a long stream, long enough to fill a batch", k);
    return sz;
}

std::string LongCueText(int k)
{
    const long lStart = (k - 1) * 500L;
    return testsupport::LiveCue(k, lStart, lStart + 400, LongEventText(k));
}

// The two deliveries of a whole long stream: the batch handed over in the
// middle, and the rest at the end.
std::vector<std::string> LongStreamDeliveries()
{
    std::string first;
    int k = 1;
    while (first.size() + LongCueText(k).size() < kBatchBound) first += LongCueText(k++);
    std::string rest;
    for (; k <= kLongEvents; ++k) rest += LongCueText(k);
    return {"WEBVTT\n\n" + first, "WEBVTT\n\n" + rest};
}

std::vector<LiveCue> LongStreamCues()
{
    std::vector<LiveCue> cues;
    EXPECT_TRUE(ParseCues(LongStreamDeliveries(), cues));
    return cues;
}

// Cues read from a long stream, wherever seeks took it: every line of a
// cue's text is the event whose times the cue shows, and events are
// numbered on from 1. An event read again right after a seek has the times
// of the cue before it and continues that cue as a further line, so its
// number does not show. Returns the number of lines, one per event.
size_t ExpectLongStreamCues(const std::vector<LiveCue>& cues)
{
    size_t nLines = 0;
    for (const LiveCue& c : cues) {
        EXPECT_EQ(c.nNumber, static_cast<int>(nLines + 1));
        EXPECT_EQ(c.lStart % 500, 0) << c.lStart;
        EXPECT_EQ(c.lEnd, c.lStart + 400);
        const int k = static_cast<int>(c.lStart / 500) + 1;
        size_t pos = 0;
        for (;;) {
            const size_t eol = c.text.find('\n', pos);
            EXPECT_EQ(c.text.substr(pos, eol == std::string::npos ? eol : eol - pos), LongEventText(k))
                << "cue " << c.nNumber;
            ++nLines;
            if (eol == std::string::npos) break;
            pos = eol + 1;
        }
    }
    return nLines;
}

// What a stream cut short may deliver: the first cues of the whole stream,
// the last of them possibly with its text cut.
void ExpectPrefixOf(const std::vector<LiveCue>& whole, const std::vector<LiveCue>& got)
{
    ASSERT_LE(got.size(), whole.size());
    for (size_t i = 0; i < got.size(); ++i) {
        if (i + 1 < got.size()) {
            EXPECT_TRUE(got[i] == whole[i]) << "cue " << i + 1 << ": " << got[i].text;
        } else {
            EXPECT_EQ(got[i].nNumber, whole[i].nNumber);
            EXPECT_EQ(got[i].lStart, whole[i].lStart);
            EXPECT_EQ(got[i].lEnd, whole[i].lEnd);
            EXPECT_EQ(whole[i].text.compare(0, got[i].text.size(), got[i].text), 0) << got[i].text;
        }
    }
}

class StressLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_nEndLines = 0;
        g_nOverSupported = 0;
        g_nOverUnsupported = 0;
        g_nOtherLines = 0;
        TaviLogSetSink(&Sink, nullptr);
    }
    void TearDown() override
    {
        TaviLogSetSink(nullptr, nullptr);
        g_pSoleRun = nullptr;
        EXPECT_EQ(g_nOtherLines.load(), 0);
    }

    // One converter alone, played until it has drained its stream.
    static std::vector<std::string> ConvertAlone(const std::string& path, int nStream)
    {
        LiveRun run(path, nStream);
        g_pSoleRun = &run;
        EXPECT_EQ(run.Play(), 1);
        EXPECT_TRUE(run.WaitForLine(kEndLine));
        run.Destroy();
        g_pSoleRun = nullptr;
        EXPECT_EQ(run.Lines(), (std::vector<std::string>{kEndLine, OverLine(1)}));
        return run.Deliveries();
    }
};

struct Stream {
    const char* file;
    int nStream;
};

// Streams shorter than one batch: a single delivery at their end.
const Stream kShortStreams[] = {
    {"av_subs.mkv", 2}, {"av_subs.mkv", 0x4003}, {"ass_only.mkv", 0}, {"srt_only.mkv", 0}};
// Streams the converter does not take, or that do not exist.
const Stream kRefusedStreams[] = {
    {"av_subs.mkv", 0}, {"av_subs.mkv", 1}, {"av_subs.mkv", 9}, {"no_such_file.mkv", 0}};

// One round of a host thread: five converters alive at once, each through
// another part of the lifecycle.
void DriveRound(int t, int r, const std::vector<std::vector<LiveCue>>& shortCues)
{
    const int nShort = (t + r) % 4;
    const int nEarly = (t + r + 1) % 4;
    const Stream& refused = kRefusedStreams[(t + 3 * r) % 4];
    LiveRun drained(Media(kShortStreams[nShort].file), kShortStreams[nShort].nStream);
    LiveRun early(Media(kShortStreams[nEarly].file), kShortStreams[nEarly].nStream);
    LiveRun paused(Media("long_ass.mkv"), 0);
    LiveRun seeking(Media("long_ass.mkv"), 0);
    LiveRun idle(Media(refused.file), refused.nStream);

    ASSERT_EQ(drained.Play(), 1);
    ASSERT_EQ(early.Play(), 1);
    early.Destroy();  // right after the play
    ASSERT_EQ(paused.Play(), 1);
    ASSERT_EQ(seeking.Play(), 1);
    // While the first packets are read; early enough that more than a
    // batch (about 90 events) follows, so that the first delivery comes
    // before the end.
    EXPECT_EQ(seeking.Seek((2500ULL * t + 1000ULL * r) % 5000ULL), 1);
    ASSERT_EQ(idle.Play(), 1);

    // Destroyed in the 1 s pause after its delivery in the middle of the stream.
    ASSERT_TRUE(paused.WaitForDeliveries(1));
    paused.Destroy();

    // Drained: a second play is refused while the worker idles; stopped,
    // rewound and played again, it converts the stream once more and its
    // cue numbers go on counting.
    ASSERT_TRUE(drained.WaitForDeliveries(1));
    EXPECT_EQ(drained.Play(), 0);
    EXPECT_EQ(drained.Live()->Stop(), 1);
    EXPECT_EQ(drained.Seek(0), 1);
    EXPECT_EQ(drained.Play(), 1);
    ASSERT_TRUE(drained.WaitForDeliveries(2));
    drained.Destroy();

    // A refused stream ends its worker by itself, at every play.
    EXPECT_EQ(idle.Live()->Wait(60000), kWaitSignaled);
    EXPECT_EQ(idle.Play(), 1);
    EXPECT_EQ(idle.Live()->Wait(60000), kWaitSignaled);
    idle.Destroy();

    // Sought again in the pause; then read to the end of the stream.
    ASSERT_TRUE(seeking.WaitForDeliveries(1));
    EXPECT_EQ(seeking.Seek(30000ULL + 5000ULL * r), 1);
    ASSERT_TRUE(seeking.WaitForLine(kEndLine));
    // Drained: the worker no longer touches the cache.
    const size_t nCached = seeking.Live()->m_vecSubTitle.size();
    EXPECT_EQ(static_cast<int64_t>(nCached), seeking.Live()->m_llCueCount);
    seeking.Destroy();

    // What each converter handed out.
    const std::vector<LiveCue>& ref = shortCues[nShort];
    std::vector<LiveCue> cues;
    ASSERT_TRUE(ParseCues(drained.Deliveries(), cues));
    ASSERT_EQ(cues.size(), 2 * ref.size());
    for (size_t i = 0; i < ref.size(); ++i) {
        EXPECT_TRUE(cues[i] == ref[i]) << cues[i].text;
        LiveCue again = ref[i];
        again.nNumber += static_cast<int>(ref.size());
        EXPECT_TRUE(cues[ref.size() + i] == again) << cues[ref.size() + i].text;
    }
    // Each run wrote its end-of-stream line before its only delivery, so
    // only the line that closed the run is known to be its own.
    EXPECT_EQ(drained.Lines(), (std::vector<std::string>{OverLine(1), OverLine(1)}));

    const std::vector<std::string> earlyGot = early.Deliveries();
    ASSERT_LE(earlyGot.size(), 1u);
    if (!earlyGot.empty()) {
        cues.clear();
        ASSERT_TRUE(ParseCues(earlyGot, cues));
        EXPECT_TRUE(cues == shortCues[nEarly]);
    }

    const std::vector<std::string> whole = LongStreamDeliveries();
    const std::vector<std::string> pausedGot = paused.Deliveries();
    ASSERT_GE(pausedGot.size(), 1u);
    ASSERT_LE(pausedGot.size(), 2u);
    for (size_t i = 0; i < pausedGot.size(); ++i) EXPECT_EQ(pausedGot[i], whole[i]);
    std::vector<std::string> pausedLines = paused.Lines();
    EXPECT_EQ(std::count(pausedLines.begin(), pausedLines.end(), OverLine(1)), 1);

    EXPECT_TRUE(idle.Deliveries().empty());
    EXPECT_TRUE(idle.Lines().empty());

    cues.clear();
    ASSERT_TRUE(ParseCues(seeking.Deliveries(), cues));
    ASSERT_FALSE(cues.empty());
    EXPECT_EQ(ExpectLongStreamCues(cues), nCached);
    EXPECT_EQ(cues.back().lStart, (kLongEvents - 1) * 500L);
    EXPECT_EQ(seeking.Lines(), (std::vector<std::string>{kEndLine, OverLine(1)}));
}

// Converters started at the same moment on several threads, in a process
// that has not yet used the media side: FFmpeg is loaded once, and every
// converter finds its stream.
TEST(StressLiveStart, FirstConvertersStartedTogetherShareOneLoad)
{
    constexpr int kThreads = 8;
    std::wstring wide = testsupport::Wide(testsupport::MediaPath("srt_only.mkv"));
    std::atomic<int> nWaiting{kThreads};
    std::vector<const FFmpegApi*> loaded(kThreads, nullptr);
    std::vector<int> codecs(kThreads, 0);
    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t)
        hosts.emplace_back([&, t] {
            nWaiting.fetch_sub(1);
            while (nWaiting.load() > 0) std::this_thread::yield();
            void* h = JSTStartInterSub(&wide[0], 0, nullptr, nullptr);
            loaded[t] = GetFFmpeg();
            codecs[t] = static_cast<CDemuxFF*>(h)->m_nCodecId;
            JSTInterSubDestroy(h);
        });
    for (std::thread& h : hosts) h.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_NE(loaded[t], nullptr) << t;
        EXPECT_EQ(loaded[t], loaded[0]) << t;
        EXPECT_EQ(codecs[t], AV_CODEC_ID_SUBRIP) << t;
    }
}

TEST_F(StressLive, ManyConvertersOnSeveralHostThreadsAtOnce)
{
    // What each short stream gives when converted alone.
    std::vector<std::vector<LiveCue>> shortCues;
    for (const Stream& s : kShortStreams) {
        const std::vector<std::string> got = ConvertAlone(Media(s.file), s.nStream);
        ASSERT_EQ(got.size(), 1u) << s.file;
        std::vector<LiveCue> cues;
        ASSERT_TRUE(ParseCues(got, cues)) << got[0];
        ASSERT_FALSE(cues.empty());
        shortCues.push_back(cues);
    }

    constexpr int kThreads = 8;
    constexpr int kRounds = 2;
    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t)
        hosts.emplace_back([t, &shortCues] {
            for (int r = 0; r < kRounds; ++r) {
                SCOPED_TRACE("host " + std::to_string(t) + " round " + std::to_string(r));
                DriveRound(t, r, shortCues);
            }
        });
    for (std::thread& h : hosts) h.join();

    // Every run of a worker ended with exactly one line of its own; the
    // end of the stream was met by the drained and the sought converters,
    // and maybe by those destroyed early.
    const int nRounds = kThreads * kRounds;
    const int nAlone = static_cast<int>(sizeof(kShortStreams) / sizeof(kShortStreams[0]));
    EXPECT_EQ(g_nOverUnsupported.load(), 2 * nRounds);
    EXPECT_EQ(g_nOverSupported.load(), nAlone + 5 * nRounds);
    EXPECT_GE(g_nEndLines.load(), nAlone + 3 * nRounds);
    EXPECT_LE(g_nEndLines.load(), nAlone + 5 * nRounds);
}

// A host that scrubs: seeks in quick succession while the worker reads, to
// times inside the stream, before it and far past it (where the time in
// microseconds no longer fits 64 bits). Whatever was read is numbered on,
// and the stream still ends.
TEST_F(StressLive, ScrubbingSeeksWhileTheWorkerReads)
{
    const unsigned long long targets[] = {
        0,
        59000,
        30000,
        1000,
        45000,
        20000,
        120000,
        ULLONG_MAX,
        1ULL << 63,
        9223372036854775ULL,
        9223372036854776ULL,
        10000,
        0,
        52000,
    };
    LiveRun run(Media("long_ass.mkv"), 0);
    g_pSoleRun = &run;
    ASSERT_EQ(run.Play(), 1);
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(run.Seek(targets[i % (sizeof(targets) / sizeof(targets[0]))]), 1);
        // Some room between seeks, for variety only.
        if (i % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(run.WaitForLine(kEndLine));
    const size_t nCached = run.Live()->m_vecSubTitle.size();
    run.Destroy();
    g_pSoleRun = nullptr;
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{kEndLine, OverLine(1)}));
    std::vector<LiveCue> cues;
    ASSERT_TRUE(ParseCues(run.Deliveries(), cues));
    EXPECT_EQ(ExpectLongStreamCues(cues), nCached);
}

TEST_F(StressLive, MediaFileCutShortEndsCleanly)
{
    struct Source {
        const char* file;
        int nStream;
        std::vector<double> cuts;  // fractions of the file's length
    } sources[] = {
        {"long_ass.mkv", 0, {0.0, 0.003, 0.02, 0.33, 0.5, 0.71}},
        {"av_subs.mkv", 2, {0.5}},
        {"av_subs.mkv", 0x4003, {0.7}},
        {"srt_only.mkv", 0, {0.6}},
    };
    for (const Source& s : sources) {
        const std::string whole = ReadFile(Media(s.file));
        ASSERT_FALSE(whole.empty());
        std::vector<LiveCue> ref;
        if (std::string(s.file) == "long_ass.mkv") {
            ref = LongStreamCues();
        } else {
            ASSERT_TRUE(ParseCues(ConvertAlone(Media(s.file), s.nStream), ref));
        }
        for (double cut : s.cuts) {
            const size_t nLen = static_cast<size_t>(static_cast<double>(whole.size()) * cut);
            SCOPED_TRACE(std::string(s.file) + " cut at " + std::to_string(nLen));
            const std::string path =
                WriteFile("cut_" + std::to_string(s.nStream) + "_" + std::to_string(nLen) + "_" + s.file,
                          whole.substr(0, nLen));
            LiveRun run(path, s.nStream);
            g_pSoleRun = &run;
            const bool bOpened = run.Live()->m_nCodecId != 0;
            ASSERT_EQ(run.Play(), 1);
            if (!bOpened) {
                EXPECT_EQ(run.Live()->Wait(60000), kWaitSignaled);
            } else {
                ASSERT_TRUE(run.WaitForLine(kEndLine));
            }
            run.Destroy();
            g_pSoleRun = nullptr;
            if (!bOpened) {
                EXPECT_EQ(run.Lines(), std::vector<std::string>{OverLine(0)});
                EXPECT_TRUE(run.Deliveries().empty());
                continue;
            }
            EXPECT_EQ(run.Lines(), (std::vector<std::string>{kEndLine, OverLine(1)}));
            std::vector<LiveCue> cues;
            ASSERT_TRUE(ParseCues(run.Deliveries(), cues));
            ExpectPrefixOf(ref, cues);
        }
    }
}

// A Matroska file with the events of long_ass.mkv on track 0 and, after the
// first 95 of them (the first delivery comes at about 90), long packets of a
// second subtitle track that the converter skips: the file is several times
// FFmpeg's read buffer, so that what happens to it on disk after the first
// delivery is actually read.
struct OutputContextFree {
    void operator()(AVFormatContext* p) const
    {
        if (p->pb != nullptr) avio_closep(&p->pb);
        avformat_free_context(p);
    }
};

bool WritePaddedLongStream(const std::string& path)
{
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "matroska", path.c_str()) < 0) return false;
    std::unique_ptr<AVFormatContext, OutputContextFree> oc(raw);
    static const char kHeader[] =
        "[Script Info]\r\nScriptType: v4.00+\r\n\r\n[V4+ Styles]\r\n"
        "Format: Name, Fontname, Fontsize\r\nStyle: Default,Arial,16\r\n\r\n[Events]\r\n"
        "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";
    const AVCodecID ids[2] = {AV_CODEC_ID_ASS, AV_CODEC_ID_SUBRIP};
    AVStream* streams[2];
    for (int i = 0; i < 2; ++i) {
        streams[i] = avformat_new_stream(oc.get(), nullptr);
        if (streams[i] == nullptr) return false;
        streams[i]->time_base = AVRational{1, 1000};
        streams[i]->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
        streams[i]->codecpar->codec_id = ids[i];
    }
    const size_t nHeader = sizeof(kHeader) - 1;
    AVCodecParameters* par = streams[0]->codecpar;
    par->extradata = static_cast<uint8_t*>(av_mallocz(nHeader + AV_INPUT_BUFFER_PADDING_SIZE));
    if (par->extradata == nullptr) return false;
    memcpy(par->extradata, kHeader, nHeader);
    par->extradata_size = static_cast<int>(nHeader);
    if (avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    if (avformat_write_header(oc.get(), nullptr) < 0) return false;

    AVPacketPtr pkt(av_packet_alloc());
    auto write = [&](int nStream, const std::string& payload, int64_t llMs, int64_t llDuration) {
        if (!pkt || av_new_packet(pkt.get(), static_cast<int>(payload.size())) < 0) return false;
        memcpy(pkt->data, payload.data(), payload.size());
        pkt->stream_index = nStream;
        pkt->pts = pkt->dts = llMs;
        pkt->duration = llDuration;
        av_packet_rescale_ts(pkt.get(), AVRational{1, 1000}, streams[nStream]->time_base);
        return av_interleaved_write_frame(oc.get(), pkt.get()) >= 0;
    };
    for (int k = 1; k <= kLongEvents; ++k) {
        const int64_t llStart = (k - 1) * 500LL;
        if (!write(0, std::to_string(k - 1) + ",0,Default,,0,0,0,," + LongEventText(k), llStart, 400))
            return false;
        if (k > 95 && k <= 115 && !write(1, std::string(8000, 'p'), llStart + 250, 100)) return false;
    }
    return av_write_trailer(oc.get()) >= 0;
}

TEST_F(StressLive, MediaFileChangedOnDiskWhileItIsRead)
{
    const std::string padded = ScratchDir() + "/padded.mkv";
    ASSERT_TRUE(WritePaddedLongStream(padded));
    const std::string bytes = ReadFile(padded);
    ASSERT_GT(bytes.size(), 150000u);
    const std::vector<std::string> whole = LongStreamDeliveries();
    const std::vector<LiveCue> wholeCues = LongStreamCues();

    enum Change { eTruncate, eOverwrite, eRenameOver };
    struct Case {
        const char* name;
        Change change;
        std::string path;
        std::string other;
    } cases[] = {
        {"truncated", eTruncate, WriteFile("truncated.mkv", bytes), ""},
        {"overwritten", eOverwrite, WriteFile("overwritten.mkv", bytes), ""},
        {"renamed over", eRenameOver, WriteFile("renamed.mkv", bytes),
         WriteFile("other.mkv", ReadFile(Media("srt_only.mkv")))},
    };
    // Side by side, each from a host thread of its own. The change comes
    // after the first delivery, so the log lines are each converter's own.
    std::vector<std::thread> hosts;
    for (const Case& c : cases) {
        hosts.emplace_back([&c, &bytes, &whole, &wholeCues] {
            SCOPED_TRACE(c.name);
            LiveRun run(c.path, 0);
            ASSERT_EQ(run.Play(), 1);
            ASSERT_TRUE(run.WaitForDeliveries(1));
            // The worker now rests a second after its delivery.
            switch (c.change) {
            case eTruncate: ASSERT_EQ(truncate(c.path.c_str(), static_cast<off_t>(bytes.size() / 3)), 0); break;
            case eOverwrite: {
                std::string garbage(bytes.size() - bytes.size() / 3, '\0');
                uint32_t seed = 7;
                for (char& ch : garbage) {
                    seed = seed * 1103515245u + 12345u;
                    ch = static_cast<char>(seed >> 16);
                }
                const int fd = open(c.path.c_str(), O_WRONLY);
                ASSERT_GE(fd, 0);
                EXPECT_EQ(pwrite(fd, garbage.data(), garbage.size(), static_cast<off_t>(bytes.size() / 3)),
                          static_cast<ssize_t>(garbage.size()));
                close(fd);
                break;
            }
            case eRenameOver: ASSERT_EQ(rename(c.other.c_str(), c.path.c_str()), 0); break;
            }
            ASSERT_TRUE(run.WaitForLine(kEndLine));
            run.Destroy();
            EXPECT_EQ(run.Lines(), (std::vector<std::string>{kEndLine, OverLine(1)}));
            const std::vector<std::string> got = run.Deliveries();
            ASSERT_GE(got.size(), 1u);
            EXPECT_EQ(got[0], whole[0]);
            std::vector<LiveCue> cues;
            if (c.change == eRenameOver) {
                // The converter reads the file it opened, whatever the name
                // now stands for.
                EXPECT_EQ(got, whole);
            } else if (c.change == eTruncate) {
                ASSERT_TRUE(ParseCues(got, cues));
                ExpectPrefixOf(wholeCues, cues);
                // The cut was read: the stream ended early.
                EXPECT_LT(cues.size(), wholeCues.size());
            } else {
                ASSERT_TRUE(ParseCues(got, cues));
                EXPECT_LT(cues.size(), wholeCues.size());
                for (size_t i = 0; i < cues.size(); ++i) EXPECT_EQ(cues[i].nNumber, static_cast<int>(i + 1));
            }
        });
    }
    for (std::thread& h : hosts) h.join();

    // Emptied right after the play, while the first packets are read: alone,
    // since the end may come before any delivery.
    const std::string path = WriteFile("emptied.mkv", bytes);
    LiveRun run(path, 0);
    g_pSoleRun = &run;
    ASSERT_EQ(run.Play(), 1);
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    ASSERT_TRUE(run.WaitForLine(kEndLine));
    run.Destroy();
    g_pSoleRun = nullptr;
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{kEndLine, OverLine(1)}));
    std::vector<LiveCue> cues;
    ASSERT_TRUE(ParseCues(run.Deliveries(), cues));
    ExpectPrefixOf(wholeCues, cues);
    EXPECT_LT(cues.size(), wholeCues.size());
}

}  // namespace
