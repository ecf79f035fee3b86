// gen_subtitles: writes the large subtitle files the benchmarks run on.
//
// The files are what a player meets at its worst: hundreds of thousands of
// cues, accented UTF-8 text with markup, ASS events with override tags,
// comments and events out of order, a Cyrillic SubRip file in
// windows-1251, and SAMI and WebVTT files as their releases write them. Everything comes from a fixed seed, so two
// runs write the same bytes and timings from different machines compare like with like.
//
// Usage: gen_subtitles OUTDIR [--small]
// Besides the subtitle files OUTDIR receives MANIFEST, one line per file:
// "name kind cues bytes charset events", where cues counts the cues a loader
// keeps and events the entries written (ASS comment lines are events but
// not cues).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// SplitMix64: small, fast and the same everywhere, unlike the standard
// library's distributions.
class CRandom {
public:
    explicit CRandom(uint64_t seed) : m_state(seed) {}
    uint64_t Next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi].
    int Range(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1)); }
    // True with the given chance in percent.
    bool Percent(int p) { return static_cast<int>(Next() % 100) < p; }
    template <size_t N>
    const char* Pick(const char* const (&words)[N])
    {
        return words[Next() % N];
    }

private:
    uint64_t m_state;
};

const char* const kLatinWords[] = {
    "the",     "and",    "you",      "never",    "told",    "me",      "about",     "night",   "river",
    "we",      "should", "go",       "home",     "now",     "what",    "happened",  "there",   "I",
    "know",    "it",     "was",      "not",      "fair",    "come",    "with",      "us",      "tomorrow",
    "morning", "listen", "please",   "wait",     "here",    "café",    "déjà",      "très",    "où",
    "naïve",   "Noël",   "über",     "Straße",   "señor",   "mañana",  "ação",      "coração", "garçon",
    "fenêtre", "hôtel",  "à",        "bientôt",  "Zürich",  "smörgås", "København", "Kraków",  "élan",
    "crème",   "brûlée", "façade",   "jalapeño", "piñata",  "résumé",  "Ærø",       "Łódź",    "São",
    "Paulo",   "Málaga", "Göteborg", "naïveté",  "fiancée", "entrée",  "voilà",     "çà",      "Ørsted",
};

const char* const kCyrillicWords[] = {
    "привет",  "сегодня", "мы",         "будем",   "говорить", "ещё",        "ёлка",   "что",    "это",  "было",
    "никогда", "Москва",  "вечер",      "река",    "подъезд",  "объявление", "съёмка", "хорошо", "да",   "нет",
    "почему",  "здесь",   "пожалуйста", "спасибо", "я",        "ты",         "он",     "она",    "они",  "знаю",
    "помню",   "дом",     "утром",      "завтра",  "слушай",   "подожди",    "иди",    "сюда",   "Щука", "жёлтый",
    "—",       "«да»",    "«нет»",      "Ельцин",  "Ёж",       "шёпот",      "чай",    "ключ",
};

const char* const kEndMarks[] = {".", ".", ".", "?", "!", "...", ","};

// Characters of a UTF-8 text (each sequence counts once).
size_t CountChars(const std::string& s)
{
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Appends words until the line holds between minChars and maxChars
// characters.
template <size_t N>
std::string MakeLine(CRandom& rnd, const char* const (&words)[N], int minChars, int maxChars)
{
    const size_t target = static_cast<size_t>(rnd.Range(minChars, maxChars));
    std::string line = rnd.Percent(10) ? "- " : "";
    for (;;) {
        std::string word = rnd.Pick(words);
        const size_t have = CountChars(line);
        const size_t add = CountChars(word) + (line.empty() ? 0 : 1);
        if (have >= static_cast<size_t>(minChars) && have + add > target) break;
        if (have + add > static_cast<size_t>(maxChars)) {
            // Fill the rest with a short plain word so the line reaches its minimum.
            if (have >= static_cast<size_t>(minChars)) break;
            word = "oh";
        }
        if (!line.empty() && line.back() != ' ') line += ' ';
        line += word;
    }
    const std::string mark = rnd.Pick(kEndMarks);
    if (CountChars(line) + mark.size() <= static_cast<size_t>(maxChars)) line += mark;
    return line;
}

// Times of a dense film: mostly short gaps, some cues back to back, a few
// that overlap the previous one and a few that start together with it.
// The pace keeps a million cues well inside 32-bit milliseconds.
class CTimeline {
public:
    explicit CTimeline(CRandom& rnd, int step = 1) : m_rnd(rnd), m_nStep(step) {}
    void Next(int64_t& start, int64_t& end)
    {
        const int64_t dur = Round(m_rnd.Range(700, 2200));
        if (m_bFirst) {
            m_nStart = 1000;
            m_bFirst = false;
        } else {
            const int r = m_rnd.Range(0, 99);
            if (r < 84)
                m_nStart = m_nEnd + Round(m_rnd.Range(40, 400));
            else if (r < 94)
                m_nStart = m_nEnd;
            else if (r < 99)
                m_nStart = std::max<int64_t>(m_nStart + m_nStep, m_nEnd - Round(m_rnd.Range(200, 600)));
            // else: same start as the previous cue
        }
        m_nEnd = m_nStart + dur;
        start = m_nStart;
        end = m_nEnd;
    }

private:
    int64_t Round(int ms) const { return ms / m_nStep * m_nStep; }
    CRandom& m_rnd;
    int m_nStep;
    bool m_bFirst = true;
    int64_t m_nStart = 0;
    int64_t m_nEnd = 0;
};

std::string SubRipTime(int64_t ms)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%02lld:%02lld:%02lld,%03lld", static_cast<long long>(ms / 3600000),
             static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
             static_cast<long long>(ms % 1000));
    return buf;
}

std::string AssTime(int64_t ms)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%lld:%02lld:%02lld.%02lld", static_cast<long long>(ms / 3600000),
             static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
             static_cast<long long>(ms % 1000 / 10));
    return buf;
}

// Buffered output file that reports the first failure.
class COut {
public:
    explicit COut(const std::string& path) : m_path(path), m_file(fopen(path.c_str(), "wb"))
    {
        if (m_file == nullptr)
            fprintf(stderr, "gen_subtitles: cannot create %s: %s\n", path.c_str(), strerror(errno));
    }
    ~COut()
    {
        if (m_file != nullptr) fclose(m_file);
    }
    COut(const COut&) = delete;
    COut& operator=(const COut&) = delete;

    bool Ok() const { return m_file != nullptr && m_bOk; }
    std::string& Buf() { return m_buf; }
    void MaybeFlush()
    {
        if (m_buf.size() >= (1u << 20)) Flush();
    }
    bool Finish()
    {
        Flush();
        if (m_file != nullptr && fclose(m_file) != 0) m_bOk = false;
        m_file = nullptr;
        if (!m_bOk) fprintf(stderr, "gen_subtitles: write error on %s\n", m_path.c_str());
        return m_bOk;
    }
    uint64_t Bytes() const { return m_nBytes; }

private:
    void Flush()
    {
        if (m_file == nullptr) return;
        if (!m_buf.empty() && fwrite(m_buf.data(), 1, m_buf.size(), m_file) != m_buf.size()) m_bOk = false;
        m_nBytes += m_buf.size();
        m_buf.clear();
    }
    std::string m_path;
    FILE* m_file;
    std::string m_buf;
    uint64_t m_nBytes = 0;
    bool m_bOk = true;
};

// The markup SubRip files carry: a whole cue in italics, a bold line, a
// coloured line, an italic word.
std::string DecorateSubRipLine(CRandom& rnd, std::string line)
{
    const int r = rnd.Range(0, 99);
    if (r < 4) return "<b>" + line + "</b>";
    if (r < 7) return "<font color=\"#ffff00\">" + line + "</font>";
    if (r < 9) {
        const size_t sp = line.find(' ');
        if (sp != std::string::npos) return "<i>" + line.substr(0, sp) + "</i>" + line.substr(sp);
    }
    return line;
}

struct stFileInfo {
    std::string name;
    std::string kind;
    long cues;
    uint64_t bytes;
    std::string charset;
    long events;
};

// UTF-8 text of Cyrillic words (and the few punctuation marks used with
// them) to windows-1251; anything else is written as it is.
std::string ToCp1251(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        unsigned cp = 0;
        size_t n = 0;
        if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else {
            cp = c & 0x07;
            n = 4;
        }
        for (size_t k = 1; k < n && i + k < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        unsigned b = '?';
        if (cp >= 0x410 && cp <= 0x44F)
            b = 0xC0 + (cp - 0x410);
        else if (cp == 0x401)
            b = 0xA8;  // Ё
        else if (cp == 0x451)
            b = 0xB8;  // ё
        else if (cp == 0x2014)
            b = 0x97;  // em dash
        else if (cp == 0xAB)
            b = 0xAB;
        else if (cp == 0xBB)
            b = 0xBB;
        out += static_cast<char>(b);
    }
    return out;
}

// A Cyrillic file is written in windows-1251, or with utf8 as the same cues
// in UTF-8: the pair shows what the character set costs.
bool WriteSubRip(const std::string& dir, const std::string& name, long cues, bool cyrillic, uint64_t seed,
                 std::vector<stFileInfo>& manifest, bool utf8 = false)
{
    COut out(dir + "/" + name);
    if (!out.Ok()) return false;
    CRandom rnd(seed);
    CTimeline timeline(rnd);
    // The Cyrillic file comes from a Windows editor: CR LF line ends.
    const char* eol = cyrillic ? "\r\n" : "\n";
    for (long i = 0; i < cues; ++i) {
        int64_t start = 0, end = 0;
        timeline.Next(start, end);
        std::string& b = out.Buf();
        b += std::to_string(i + 1);
        b += eol;
        b += SubRipTime(start);
        b += " --> ";
        b += SubRipTime(end);
        b += eol;
        const int lines = rnd.Percent(40) ? 2 : 1;
        const bool italic = rnd.Percent(8);
        for (int l = 0; l < lines; ++l) {
            std::string text =
                cyrillic ? MakeLine(rnd, kCyrillicWords, 20, 60) : MakeLine(rnd, kLatinWords, 20, 60);
            if (cyrillic && !utf8) text = ToCp1251(text);
            if (italic)
                text = "<i>" + text + "</i>";
            else
                text = DecorateSubRipLine(rnd, text);
            b += text;
            b += eol;
        }
        b += eol;
        out.MaybeFlush();
    }
    if (!out.Finish()) return false;
    manifest.push_back({name, "srt", cues, out.Bytes(), cyrillic && !utf8 ? "WINDOWS-1251" : "UTF-8", cues});
    return true;
}

// One ASS event's text: override tags at the start and around words,
// "\N" between two lines.
std::string MakeAssText(CRandom& rnd)
{
    std::string text;
    const int r = rnd.Range(0, 99);
    if (r < 5)
        text += "{\\an8}";
    else if (r < 7)
        text += "{\\pos(640,60)}";
    else if (r < 9)
        text += "{\\fad(200,200)}";
    const bool italic = rnd.Percent(8);
    if (italic) text += "{\\i1}";
    if (rnd.Percent(3)) text += "{\\c&H00FFFF&}";
    const int lines = rnd.Percent(40) ? 2 : 1;
    for (int l = 0; l < lines; ++l) {
        if (l > 0) text += "\\N";
        std::string line = MakeLine(rnd, kLatinWords, 20, 60);
        if (rnd.Percent(5)) {
            const size_t sp = line.find(' ');
            if (sp != std::string::npos) line = "{\\b1}" + line.substr(0, sp) + "{\\b0}" + line.substr(sp);
        }
        text += line;
    }
    if (italic) text += "{\\i0}";
    return text;
}

bool WriteAss(const std::string& dir, const std::string& name, long events, uint64_t seed,
              std::vector<stFileInfo>& manifest)
{
    COut out(dir + "/" + name);
    if (!out.Ok()) return false;
    out.Buf() +=
        "[Script Info]\r\n"
        "; Generated for benchmarks\r\n"
        "Title: Benchmark\r\n"
        "ScriptType: v4.00+\r\n"
        "WrapStyle: 0\r\n"
        "PlayResX: 1280\r\n"
        "PlayResY: 720\r\n"
        "ScaledBorderAndShadow: yes\r\n"
        "\r\n"
        "[V4+ Styles]\r\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
        "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
        "Alignment, MarginL, MarginR, MarginV, Encoding\r\n"
        "Style: Default,Arial,48,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,1,2,"
        "20,20,30,1\r\n"
        "Style: Top,Arial,44,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,1,8,"
        "20,20,30,1\r\n"
        "Style: Song,Georgia,44,&H0000FFFF,&H000000FF,&H00000000,&H80000000,0,1,0,0,100,100,0,0,1,2,1,2,"
        "20,20,30,1\r\n"
        "\r\n"
        "[Events]\r\n"
        "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";
    static const char* const kStyles[] = {"Default", "Default", "Default", "Default", "Top", "Song"};
    static const char* const kNames[] = {"", "", "", "Anna", "Bob", "Narrator"};
    CRandom rnd(seed);
    CTimeline timeline(rnd, 10);  // ASS times are in centiseconds
    long dialogues = 0;
    std::string held;  // an event written after its successor
    for (long i = 0; i < events; ++i) {
        int64_t start = 0, end = 0;
        timeline.Next(start, end);
        const bool comment = rnd.Percent(2);
        std::string line = comment ? "Comment: 0," : "Dialogue: 0,";
        line += AssTime(start) + "," + AssTime(end) + "," + rnd.Pick(kStyles) + "," + rnd.Pick(kNames) +
                ",0,0,0,," + MakeAssText(rnd) + "\r\n";
        if (!comment) ++dialogues;
        std::string& b = out.Buf();
        if (!held.empty()) {
            b += line;
            b += held;
            held.clear();
        } else if (rnd.Percent(3) && i + 1 < events) {
            held = line;
        } else {
            b += line;
        }
        out.MaybeFlush();
    }
    out.Buf() += held;
    if (!out.Finish()) return false;
    manifest.push_back({name, "ass", dialogues, out.Bytes(), "UTF-8", events});
    return true;
}

std::string WebVttTime(int64_t ms)
{
    std::string t = SubRipTime(ms);
    t[t.size() - 4] = '.';
    return t;
}

// A SAMI document as Korean releases write it: CR LF, a STYLE block in the
// head, one <P Class=KRCC> per SYNC, <br> between lines and a SYNC of
// &nbsp; where a gap ends a cue. Cues that overlap are written in order,
// each lasting until the next SYNC.
bool WriteSami(const std::string& dir, const std::string& name, long cues, uint64_t seed,
               std::vector<stFileInfo>& manifest)
{
    COut out(dir + "/" + name);
    if (!out.Ok()) return false;
    out.Buf() += "<SAMI>\r\n<HEAD>\r\n<TITLE>Benchmark</TITLE>\r\n<STYLE TYPE=\"text/css\">\r\n<!--\r\n"
                 "P { margin-left:8pt; margin-right:8pt; margin-bottom:2pt; margin-top:2pt;\r\n"
                 "    text-align:center; font-size:20pt; font-family:Arial; font-weight:bold; color:white; }\r\n"
                 ".KRCC { Name:Korean; lang:ko-KR; SAMIType:CC; }\r\n-->\r\n</STYLE>\r\n</HEAD>\r\n<BODY>\r\n";
    CRandom rnd(seed);
    CTimeline timeline(rnd);
    long events = 0;
    int64_t nextStart = 0, nextEnd = 0;
    timeline.Next(nextStart, nextEnd);
    for (long i = 0; i < cues; ++i) {
        const int64_t start = nextStart, end = nextEnd;
        if (i + 1 < cues) timeline.Next(nextStart, nextEnd);
        std::string& b = out.Buf();
        b += "<SYNC Start=" + std::to_string(start) + "><P Class=KRCC>";
        const int lines = rnd.Percent(40) ? 2 : 1;
        for (int l = 0; l < lines; ++l) {
            if (l > 0) b += "<br>";
            b += DecorateSubRipLine(rnd, MakeLine(rnd, kLatinWords, 20, 60));
        }
        b += "\r\n";
        ++events;
        if (i + 1 == cues || nextStart > end) {
            b += "<SYNC Start=" + std::to_string(end) + "><P Class=KRCC>&nbsp;\r\n";
            ++events;
        }
        out.MaybeFlush();
    }
    out.Buf() += "</BODY>\r\n</SAMI>\r\n";
    if (!out.Finish()) return false;
    manifest.push_back({name, "smi", cues, out.Bytes(), "UTF-8", events});
    return true;
}

// WebVTT as streaming downloads give it: numbered cues, settings on some,
// voice and class spans, a NOTE now and then.
bool WriteWebVtt(const std::string& dir, const std::string& name, long cues, uint64_t seed,
                 std::vector<stFileInfo>& manifest)
{
    COut out(dir + "/" + name);
    if (!out.Ok()) return false;
    out.Buf() += "WEBVTT\nKind: captions\nLanguage: en\n\n";
    static const char* const kVoices[] = {"Anna", "Bob", "Narrator"};
    CRandom rnd(seed);
    CTimeline timeline(rnd);
    for (long i = 0; i < cues; ++i) {
        int64_t start = 0, end = 0;
        timeline.Next(start, end);
        std::string& b = out.Buf();
        if (rnd.Percent(1)) b += "NOTE checked by the editor\n\n";
        b += std::to_string(i + 1) + "\n" + WebVttTime(start) + " --> " + WebVttTime(end);
        if (rnd.Percent(10)) b += " line:85% align:center";
        b += "\n";
        const int lines = rnd.Percent(40) ? 2 : 1;
        for (int l = 0; l < lines; ++l) {
            std::string line = MakeLine(rnd, kLatinWords, 20, 60);
            const int r = rnd.Range(0, 99);
            if (r < 6)
                line = std::string("<v ") + rnd.Pick(kVoices) + ">" + line + "</v>";
            else if (r < 9)
                line = "<c.yellow>" + line + "</c>";
            else if (r < 12)
                line = "<i>" + line + "</i>";
            else if (r < 13)
                line += " &amp; more";
            b += line + "\n";
        }
        b += "\n";
        out.MaybeFlush();
    }
    if (!out.Finish()) return false;
    manifest.push_back({name, "vtt", cues, out.Bytes(), "UTF-8", cues});
    return true;
}

// Lines that begin with their times in brackets: MicroDVD in frames (at
// 23.976, named on the first line as most such files do), with style and
// colour codes; MPL2 in tenths of a second, with "/" italic lines.
bool WriteBracketLines(const std::string& dir, const std::string& name, long cues, bool mpl2, uint64_t seed,
                       std::vector<stFileInfo>& manifest)
{
    COut out(dir + "/" + name);
    if (!out.Ok()) return false;
    CRandom rnd(seed);
    CTimeline timeline(rnd, mpl2 ? 100 : 1);
    const char open = mpl2 ? '[' : '{';
    const char close = mpl2 ? ']' : '}';
    auto units = [mpl2](int64_t ms) { return mpl2 ? ms / 100 : (ms * 23976 + 500000) / 1000000; };
    if (!mpl2) out.Buf() += "{1}{1}23.976\r\n";
    for (long i = 0; i < cues; ++i) {
        int64_t start = 0, end = 0;
        timeline.Next(start, end);
        std::string& b = out.Buf();
        b += open;
        b += std::to_string(units(start));
        b += close;
        b += open;
        b += std::to_string(units(end));
        b += close;
        if (!mpl2 && rnd.Percent(3)) b += "{c:$00FFFF}";
        const bool italic = rnd.Percent(8);
        if (!mpl2 && italic) b += "{Y:i}";
        const int lines = rnd.Percent(40) ? 2 : 1;
        for (int l = 0; l < lines; ++l) {
            if (l > 0) b += '|';
            if (mpl2 && italic) b += '/';
            if (!mpl2 && rnd.Percent(4)) b += "{y:b}";
            b += MakeLine(rnd, kLatinWords, 20, 60);
        }
        b += "\r\n";
        out.MaybeFlush();
    }
    if (!out.Finish()) return false;
    manifest.push_back({name, mpl2 ? "mpl" : "sub", cues, out.Bytes(), "UTF-8", cues});
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string dir;
    bool small = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--small") == 0)
            small = true;
        else if (dir.empty() && argv[i][0] != '-')
            dir = argv[i];
        else {
            dir.clear();
            break;
        }
    }
    if (dir.empty()) {
        fprintf(stderr, "Usage: gen_subtitles OUTDIR [--small]\n"
                        "Writes the benchmark subtitle files and OUTDIR/MANIFEST; --small writes\n"
                        "only the 10k SubRip file and 1k versions of the others.\n"
                        "The SAMI file's events count its SYNCs, blank ones included.\n"
                        "Each cp1251_N.srt has a twin cyrillic_N.srt: the same cues in UTF-8.\n");
        return 2;
    }
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        fprintf(stderr, "gen_subtitles: cannot create %s: %s\n", dir.c_str(), strerror(errno));
        return 1;
    }

    std::vector<stFileInfo> manifest;
    bool ok = WriteSubRip(dir, "subrip_10k.srt", 10000, false, 1, manifest);
    if (small) {
        ok = ok && WriteAss(dir, "ass_1k.ass", 1000, 4, manifest);
        ok = ok && WriteSubRip(dir, "cp1251_1k.srt", 1000, true, 6, manifest);
        ok = ok && WriteSubRip(dir, "cyrillic_1k.srt", 1000, true, 6, manifest, true);
        ok = ok && WriteBracketLines(dir, "microdvd_1k.sub", 1000, false, 8, manifest);
        ok = ok && WriteBracketLines(dir, "mpl2_1k.txt", 1000, true, 9, manifest);
        ok = ok && WriteSami(dir, "sami_1k.smi", 1000, 8, manifest);
        ok = ok && WriteWebVtt(dir, "webvtt_1k.vtt", 1000, 9, manifest);
    } else {
        ok = ok && WriteSubRip(dir, "subrip_100k.srt", 100000, false, 2, manifest);
        ok = ok && WriteSubRip(dir, "subrip_1m.srt", 1000000, false, 3, manifest);
        ok = ok && WriteAss(dir, "ass_100k.ass", 100000, 4, manifest);
        ok = ok && WriteAss(dir, "ass_1m.ass", 1000000, 5, manifest);
        ok = ok && WriteSubRip(dir, "cp1251_100k.srt", 100000, true, 6, manifest);
        ok = ok && WriteSubRip(dir, "cyrillic_100k.srt", 100000, true, 6, manifest, true);
        ok = ok && WriteSubRip(dir, "cp1251_1m.srt", 1000000, true, 7, manifest);
        ok = ok && WriteSubRip(dir, "cyrillic_1m.srt", 1000000, true, 7, manifest, true);
        ok = ok && WriteBracketLines(dir, "microdvd_100k.sub", 100000, false, 8, manifest);
        ok = ok && WriteBracketLines(dir, "mpl2_100k.txt", 100000, true, 9, manifest);
        ok = ok && WriteSami(dir, "sami_100k.smi", 100000, 8, manifest);
        ok = ok && WriteWebVtt(dir, "webvtt_100k.vtt", 100000, 9, manifest);
    }
    if (!ok) return 1;

    COut list(dir + "/MANIFEST");
    for (const stFileInfo& f : manifest) {
        list.Buf() += f.name + " " + f.kind + " " + std::to_string(f.cues) + " " + std::to_string(f.bytes) + " " +
                      f.charset + " " + std::to_string(f.events) + "\n";
        printf("%-18s %3s %8ld cues %11llu bytes %s\n", f.name.c_str(), f.kind.c_str(), f.cues,
               static_cast<unsigned long long>(f.bytes), f.charset.c_str());
    }
    return list.Finish() ? 0 : 1;
}
