// bench_subtitles: the library's subtitle-file operations on large files,
// timed in process with Google Benchmark.
//
// Usage: bench_subtitles [benchmark flags] [DATADIR]
// DATADIR (or the environment variable BENCH_DATA) holds files written by
// gen_subtitles; its MANIFEST names them, else every *.srt and *.ass there
// is taken. For each file, smallest first, the benchmarks are:
//   Floor_Read    read the whole file: the least an open can cost
//   Floor_Copy    read it and write it to a file: the least a conversion can cost
//   OpenClose     JSTOpenSubTitleFile + JSTClose
//   PlaybackSweep one JSTGetNearbySubTitle (plus JSTGetRemainSubTitle until
//                 -15) per 40 ms of film, from 0 to the last cue
//   RandomQuery   the same query at random times; one iteration is one query
//   MakeVTT/MakeSRT  JSTMakeVTT / JSTMakeSRT into a temporary directory
// Once per run: LivePacket (the live event conversion of one packet) and
// LiveCache (what the live cue cache holds per event beyond its text).
// Compare a benchmark with the floors of the same file in the same run:
// absolute times move with the machine and its load.
//
// The library writes its diagnostic lines to standard output. They would
// drown the results and their cost is not what is measured here, so file
// descriptor 1 points at /dev/null for the whole run and the results go to
// a duplicate of the original standard output. The exit status is 1 when a
// benchmark failed, so scripts can rely on it.
#include <benchmark/benchmark.h>

#include "DemuxFF.h"

#include <fcntl.h>
#include <malloc.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "STDemux.h"
#include "jdef.h"

namespace {

std::atomic<bool> g_bFailed{false};

void Fail(benchmark::State& state, const std::string& msg)
{
    g_bFailed = true;
    state.SkipWithError(msg.c_str());
}

struct stBenchFile {
    std::string name;
    std::string path;
    std::wstring wpath;
    long cues = -1;  // -1: not known (no MANIFEST)
    uint64_t bytes = 0;
};

// UTF-8 (or plain ASCII) path to the wide form the library takes.
bool Widen(const std::string& in, std::wstring& out)
{
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    locale_t old = utf8 != static_cast<locale_t>(0) ? uselocale(utf8) : static_cast<locale_t>(0);
    std::vector<wchar_t> buf(in.size() + 1);
    const size_t n = mbstowcs(buf.data(), in.c_str(), buf.size());
    if (old != static_cast<locale_t>(0)) uselocale(old);
    if (utf8 != static_cast<locale_t>(0)) freelocale(utf8);
    if (n == static_cast<size_t>(-1)) return false;
    out.assign(buf.data(), n);
    return true;
}

uint64_t FileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

std::vector<stBenchFile> FindFiles(const std::string& dir)
{
    std::vector<stBenchFile> files;
    std::ifstream manifest(dir + "/MANIFEST");
    if (manifest) {
        std::string line;
        while (std::getline(manifest, line)) {
            std::istringstream words(line);
            stBenchFile f;
            std::string kind;
            if (words >> f.name >> kind >> f.cues) files.push_back(f);
        }
    } else {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".srt" || ext == ".ass" || ext == ".ssa")) {
                stBenchFile f;
                f.name = entry.path().filename().string();
                files.push_back(f);
            }
        }
    }
    std::vector<stBenchFile> found;
    for (stBenchFile& f : files) {
        f.path = dir + "/" + f.name;
        f.bytes = FileSize(f.path);
        if (f.bytes == 0 || !Widen(f.path, f.wpath)) {
            fprintf(stderr, "bench_subtitles: cannot use %s\n", f.path.c_str());
            continue;
        }
        found.push_back(f);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const stBenchFile& a, const stBenchFile& b) { return a.bytes < b.bytes; });
    return found;
}

// Temporary directory for converted files, removed with its files at exit.
class CTempDir {
public:
    CTempDir()
    {
        const char* base = getenv("TMPDIR");
        std::string tmpl = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/bench_subtitles.XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (mkdtemp(buf.data()) != nullptr) m_path = buf.data();
    }
    ~CTempDir()
    {
        if (m_path.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

CTempDir* g_pTemp = nullptr;

// Writes what the benchmark reporter prints to a descriptor of its own,
// a line at a time, so progress shows while long benchmarks run.
class CFdStreamBuf : public std::streambuf {
public:
    explicit CFdStreamBuf(int fd) : m_fd(fd) {}
    ~CFdStreamBuf() override { Flush(); }

protected:
    int overflow(int c) override
    {
        if (c == traits_type::eof()) return 0;
        m_pending += static_cast<char>(c);
        if (c == '\n' && !Flush()) return traits_type::eof();
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        m_pending.append(s, static_cast<size_t>(n));
        if (memchr(s, '\n', static_cast<size_t>(n)) != nullptr && !Flush()) return 0;
        return n;
    }
    int sync() override { return Flush() ? 0 : -1; }

private:
    bool Flush()
    {
        size_t done = 0;
        while (done < m_pending.size()) {
            const ssize_t n = write(m_fd, m_pending.data() + done, m_pending.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        m_pending.clear();
        return true;
    }
    int m_fd;
    std::string m_pending;
};

void SetFileCounters(benchmark::State& state, const stBenchFile& f)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.bytes));
    if (f.cues >= 0) state.counters["cues"] = static_cast<double>(f.cues);
}

// ---- Floors ---------------------------------------------------------------

bool ReadWhole(const stBenchFile& f, std::vector<char>& buf)
{
    FILE* in = fopen(f.path.c_str(), "rb");
    if (in == nullptr) return false;
    buf.resize(f.bytes);
    const size_t n = fread(buf.data(), 1, buf.size(), in);
    fclose(in);
    return n == buf.size();
}

void BM_FloorRead(benchmark::State& state, const stBenchFile* f)
{
    for (auto _ : state) {
        // A fresh buffer each time, as an open allocates its own.
        std::vector<char> buf;
        if (!ReadWhole(*f, buf)) {
            Fail(state, "cannot read " + f->path);
            break;
        }
        benchmark::DoNotOptimize(buf.data());
    }
    SetFileCounters(state, *f);
}

void BM_FloorCopy(benchmark::State& state, const stBenchFile* f)
{
    const std::string dst = g_pTemp->Path() + "/" + f->name + ".copy";
    for (auto _ : state) {
        std::vector<char> buf;
        FILE* out = nullptr;
        if (!ReadWhole(*f, buf) || (out = fopen(dst.c_str(), "wb")) == nullptr) {
            Fail(state, "cannot copy " + f->path);
            break;
        }
        const bool ok = fwrite(buf.data(), 1, buf.size(), out) == buf.size();
        if (fclose(out) != 0 || !ok) {
            Fail(state, "cannot write " + dst);
            break;
        }
    }
    remove(dst.c_str());
    SetFileCounters(state, *f);
}

// ---- Opening and queries --------------------------------------------------

void BM_OpenClose(benchmark::State& state, const stBenchFile* f)
{
    std::wstring path = f->wpath;
    for (auto _ : state) {
        const int slot = JSTOpenSubTitleFile(&path[0], 0);
        if (slot < 0) {
            Fail(state, "JSTOpenSubTitleFile(" + f->path + ") = " + std::to_string(slot));
            break;
        }
        JSTClose(slot);
    }
    SetFileCounters(state, *f);
}

// An open slot for the query benchmarks, closed when the benchmark ends.
class COpenSlot {
public:
    explicit COpenSlot(const stBenchFile& f) : m_path(f.wpath) { m_nSlot = JSTOpenSubTitleFile(&m_path[0], 0); }
    ~COpenSlot()
    {
        if (m_nSlot >= 0) JSTClose(m_nSlot);
    }
    COpenSlot(const COpenSlot&) = delete;
    COpenSlot& operator=(const COpenSlot&) = delete;
    int Slot() const { return m_nSlot; }

private:
    std::wstring m_path;
    int m_nSlot;
};

// What a host does for one playback time: the next cue, then the cues
// that start together with it. Answers the number of cues handed out.
inline long QueryAt(int slot, long t)
{
    stSubTitle* cue = nullptr;
    long delta = 0;
    if (JSTGetNearbySubTitle(slot, t, &cue, &delta) != 0) return 0;
    long n = 1;
    while (JSTGetRemainSubTitle(slot, &cue) == 0) ++n;
    benchmark::DoNotOptimize(cue);
    return n;
}

void BM_PlaybackSweep(benchmark::State& state, const stBenchFile* f)
{
    COpenSlot open(*f);
    if (open.Slot() < 0) Fail(state, "JSTOpenSubTitleFile(" + f->path + ") = " + std::to_string(open.Slot()));
    int64_t queries = 0;
    int64_t handed = 0;
    for (auto _ : state) {
        // A player asks once per frame; past the last cue there is no answer.
        for (long t = 0;; t += 40) {
            const long n = QueryAt(open.Slot(), t);
            if (n == 0) break;
            handed += n;
            ++queries;
        }
    }
    if (state.iterations() > 0 && !state.error_occurred()) {
        state.counters["queries"] = static_cast<double>(queries / static_cast<int64_t>(state.iterations()));
        state.counters["per_query"] = benchmark::Counter(
            static_cast<double>(queries), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        benchmark::DoNotOptimize(handed);
    }
    if (f->cues >= 0) state.counters["cues"] = static_cast<double>(f->cues);
}

// The latest start of the file: the largest time for which a next cue exists.
long LastStart(int slot)
{
    stSubTitle* cue = nullptr;
    long delta = 0;
    long lo = 0;        // known to have a cue at or after it
    long hi = INT_MAX;  // known to have none (or the top of the range)
    if (JSTGetNearbySubTitle(slot, lo, &cue, &delta) != 0) return -1;
    while (hi - lo > 1) {
        const long mid = lo + (hi - lo) / 2;
        if (JSTGetNearbySubTitle(slot, mid, &cue, &delta) == 0)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

void BM_RandomQuery(benchmark::State& state, const stBenchFile* f)
{
    COpenSlot open(*f);
    if (open.Slot() < 0) Fail(state, "JSTOpenSubTitleFile(" + f->path + ") = " + std::to_string(open.Slot()));
    std::vector<long> times(1 << 14);
    if (open.Slot() >= 0) {
        const long last = LastStart(open.Slot());
        std::mt19937_64 rnd(20240611);
        for (long& t : times) t = static_cast<long>(rnd() % static_cast<uint64_t>(last + 1));
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QueryAt(open.Slot(), times[i]));
        i = (i + 1) & (times.size() - 1);
    }
    if (f->cues >= 0) state.counters["cues"] = static_cast<double>(f->cues);
}

// ---- File conversion ------------------------------------------------------

void BM_Make(benchmark::State& state, const stBenchFile* f, bool vtt)
{
    const std::string dst = g_pTemp->Path() + "/" + f->name + (vtt ? ".vtt" : ".out.srt");
    std::wstring src = f->wpath;
    std::wstring wdst;
    if (!Widen(dst, wdst)) Fail(state, "bad output path " + dst);
    for (auto _ : state) {
        const int rc = vtt ? JSTMakeVTT(&src[0], &wdst[0]) : JSTMakeSRT(&src[0], &wdst[0]);
        if (rc != 0) {
            Fail(state,
                 std::string(vtt ? "JSTMakeVTT" : "JSTMakeSRT") + "(" + f->path + ") = " + std::to_string(rc));
            break;
        }
    }
    state.counters["out_bytes"] = static_cast<double>(FileSize(dst));
    remove(dst.c_str());
    SetFileCounters(state, *f);
}

// The live converter's work on one packet, without its pauses: the event
// conversion of each packet layout it meets (a "Dialogue" event as SSA
// streams carry it, a Matroska ASS event, a SubRip cue), one call per packet.
void BM_LivePacket(benchmark::State& state, int nCodec, std::string packet)
{
    CDemuxFF converter;
    converter.m_nCodecId = nCodec;
    std::vector<char> out(65536);
    long long llStart = 0;
    for (auto _ : state) {
        out[0] = 0;
        llStart += 40;
        for (char* p = &packet[0]; p != nullptr;)
            p = converter.ChangeToWebVTT(p, static_cast<int>(packet.size() - (p - &packet[0])), llStart,
                                         llStart + 2000, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(packet.size()));
}

// What the live converter's cache costs per event beyond the event's own
// text (with its terminator): one iteration caches a million events of
// about sixty bytes, as a long film gives, and the heap's growth is counted.
void BM_LiveCache(benchmark::State& state)
{
    constexpr int kEvents = 1000000;
    const std::string text = "\n\n1234\n00:20:34.560 --> 00:20:36.120\nA line of about sixty bytes";
    double dOverhead = 0;
    for (auto _ : state) {
        const size_t nBefore = mallinfo2().uordblks;
        auto cache = std::make_unique<CLiveCueCache>();
        for (int i = 0; i < kEvents; ++i) cache->Append(i, i * 40, 2000, text.c_str());
        const size_t nHeld = mallinfo2().uordblks - nBefore;
        dOverhead = (static_cast<double>(nHeld) - static_cast<double>(kEvents) * (text.size() + 1)) / kEvents;
        benchmark::DoNotOptimize(cache.get());
    }
    state.counters["bytes_per_event_over_text"] = dOverhead;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEvents);
}

void RegisterLiveBenchmarks(const std::vector<stBenchFile>& /*files*/)
{
    benchmark::RegisterBenchmark("LiveCache/1m_events", BM_LiveCache)->Unit(benchmark::kMillisecond);
    const std::string text = "{\\an8}{\\i1}Caf\xC3\xA9 au lait,\\Ndéjà vu <3 --> encore{\\i0}";
    benchmark::RegisterBenchmark("LivePacket/ssa_dialogue", BM_LivePacket, int{AV_CODEC_ID_SSA},
                                 "Dialogue: 0,0:00:01.50,0:00:03.20,Default,,0,0,0,," + text + "\r\n");
    benchmark::RegisterBenchmark("LivePacket/matroska_ass", BM_LivePacket, int{AV_CODEC_ID_ASS},
                                 "12,0,Default,,0,0,0,," + text);
    benchmark::RegisterBenchmark("LivePacket/subrip", BM_LivePacket, int{AV_CODEC_ID_SUBRIP},
                                 std::string("<i>Caf\xC3\xA9 au lait,</i>\ndéjà vu <3"));
}

void RegisterFileBenchmarks(const std::vector<stBenchFile>& files)
{
    for (const stBenchFile& file : files) {
        const stBenchFile* f = &file;
        const std::string& n = file.name;
        benchmark::RegisterBenchmark(("Floor_Read/" + n).c_str(), BM_FloorRead, f)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("Floor_Copy/" + n).c_str(), BM_FloorCopy, f)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("OpenClose/" + n).c_str(), BM_OpenClose, f)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("PlaybackSweep/" + n).c_str(), BM_PlaybackSweep, f)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("RandomQuery/" + n).c_str(), BM_RandomQuery, f)
            ->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark(("MakeVTT/" + n).c_str(), BM_Make, f, true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("MakeSRT/" + n).c_str(), BM_Make, f, false)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-' || !dir.empty()) {
            fprintf(stderr,
                    "bench_subtitles: unknown argument %s\nUsage: bench_subtitles [benchmark flags] [DATADIR]\n",
                    argv[i]);
            return 2;
        }
        dir = argv[i];
    }
    if (dir.empty()) {
        const char* env = getenv("BENCH_DATA");
        if (env != nullptr) dir = env;
    }
    if (dir.empty()) {
        fprintf(stderr, "bench_subtitles: no data directory; pass DATADIR or set BENCH_DATA "
                        "(fill it with gen_subtitles)\n");
        return 2;
    }
    const std::vector<stBenchFile> files = FindFiles(dir);
    if (files.empty()) {
        fprintf(stderr, "bench_subtitles: no subtitle files in %s (fill it with gen_subtitles)\n", dir.c_str());
        return 1;
    }
    CTempDir temp;
    if (temp.Path().empty()) {
        fprintf(stderr, "bench_subtitles: cannot create a temporary directory: %s\n", strerror(errno));
        return 1;
    }
    g_pTemp = &temp;

    // Results to a copy of standard output; the library's lines to /dev/null.
    fflush(stdout);
    const int resultFd = dup(STDOUT_FILENO);
    const int nullFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (resultFd < 0 || nullFd < 0 || dup2(nullFd, STDOUT_FILENO) < 0) {
        fprintf(stderr, "bench_subtitles: cannot redirect standard output: %s\n", strerror(errno));
        return 1;
    }
    close(nullFd);
    CFdStreamBuf results(resultFd);
    std::streambuf* const coutBuf = std::cout.rdbuf(&results);

    RegisterFileBenchmarks(files);
    RegisterLiveBenchmarks(files);
    JSTInitLib();
    const size_t ran = benchmark::RunSpecifiedBenchmarks();
    JSTCleanLib();
    benchmark::Shutdown();

    std::cout.flush();
    std::cout.rdbuf(coutBuf);
    fflush(stdout);
    dup2(resultFd, STDOUT_FILENO);
    close(resultFd);
    if (g_bFailed) {
        fprintf(stderr, "bench_subtitles: a benchmark failed\n");
        return 1;
    }
    if (ran == 0) {
        fprintf(stderr, "bench_subtitles: no benchmark matched\n");
        return 1;
    }
    return 0;
}
