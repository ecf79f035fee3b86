// Small SAMI and WebVTT files and the cues (in start order) each must
// give: shared by the tests of the readers and of what FFmpeg reads back
// from our conversions of them.
#ifndef TEXTFORMATFIXTURES_H
#define TEXTFORMATFIXTURES_H

#include <iconv.h>

#include <string>
#include <vector>

namespace fixtures {

struct Cue {
    long start;
    long duration;
    std::string text;
    bool operator==(const Cue& o) const { return start == o.start && duration == o.duration && text == o.text; }
};

struct File {
    std::string name;
    std::string bytes;
    std::vector<Cue> cues;
};

// utf8 in another character set (an iconv name); empty where it fails.
inline std::string InCharset(const std::string& utf8, const char* charset)
{
    iconv_t cd = iconv_open(charset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
    std::string out(4 * utf8.size() + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = &out[0];
    size_t outLeft = out.size();
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return std::string();
    out.resize(out.size() - outLeft);
    return out;
}

// The same text with every line feed written as end (CR LF or a lone CR).
inline std::string WithLineEnds(const std::string& lf, const std::string& end)
{
    std::string out;
    for (char c : lf) out += c == '\n' ? end : std::string(1, c);
    return out;
}

// Korean sentences long enough for the character set to be told.
const char kKorean[] =
    "안녕하세요. 오늘은 날씨가 정말 좋네요. 우리 같이 산책하러 갈까요? 저는 공원에 가고 싶어요.";

inline std::vector<File> SamiFiles()
{
    const std::string lines =
        "<SAMI>\n<HEAD>\n<TITLE>t</TITLE>\n<STYLE TYPE=\"text/css\">\n<!--\nP { font-size:12pt; }\n"
        ".KRCC { Name:Korean; lang:ko-KR; }\n-->\n</STYLE>\n</HEAD>\n<BODY>\n"
        "<SYNC Start=1000><P Class=KRCC>First   line\n  goes on<br>second<BR/><I>third</I>\n"
        "<SYNC Start=2500><P Class=KRCC>&nbsp;\n"
        "<SYNC Start=4000><P Class=KRCC><b>Bold</b> and <FONT\n color=\"#FFFF80\">yellow</FONT> <!-- note -->\n"
        "<SYNC Start=6000><P Class=KRCC>Tom &amp; Jerry &lt;3 I <3 you<span>!</span>\n"
        "</BODY>\n</SAMI>\n";
    const std::vector<Cue> linesCues = {{1000, 1500, "First line goes on\\Nsecond\\N<i>third</i>"},
                                        {4000, 2000, "<b>Bold</b> and <font color=\"#FFFF80\">yellow</font>"},
                                        {6000, 1000, "Tom & Jerry <3 I <3 you!"}};
    const std::string korean = std::string("<SAMI>\n<BODY>\n<SYNC Start=1000><P Class=KRCC>") + kKorean +
                               "<P Class=ENCC>Hello, the weather is fine.\n"
                               "<SYNC Start=3000><P Class=KRCC>&nbsp;<P Class=ENCC>&nbsp;\n</BODY>\n</SAMI>\n";
    const std::vector<Cue> koreanCues = {{1000, 2000, std::string(kKorean) + "\\NHello, the weather is fine."}};
    std::vector<File> files = {
        {"lines.smi", lines, linesCues},
        {"lines_crlf.smi", WithLineEnds(lines, "\r\n"), linesCues},
        {"lines_cr.smi", WithLineEnds(lines, "\r"), linesCues},
        // Two languages, one line each.
        {"bilingual.smi", WithLineEnds(korean, "\r\n"), koreanCues},
        {"utf16le_bom.smi", "\xFF\xFE" + InCharset(korean, "UTF-16LE"), koreanCues},
        {"utf16be_bom.smi", "\xFE\xFF" + InCharset(korean, "UTF-16BE"), koreanCues},
        // Without a byte order mark, told by where the NUL bytes stand.
        {"utf16le.smi", InCharset(WithLineEnds(korean, "\r\n"), "UTF-16LE"), koreanCues},
        {"utf16be.smi", InCharset(korean, "UTF-16BE"), koreanCues},
        {"cp949.smi", InCharset(WithLineEnds(korean, "\r\n"), "CP949"), koreanCues},
        // Names and values in any case, quoted or not; a SYNC without a
        // readable Start is skipped; the last cue ends at its End.
        {"attributes.smi",
         "<sami>\n<body>\n<sync start=\"500\"><p>a</p></sync>\n<SYNC Start=abc><P>lost\n<SYNC><P>no start\n"
         "<Sync START='2000' End=\"2600\"><p class=x>b</p>\n</body>\n</sami>\n",
         {{500, 1500, "a"}, {2000, 600, "b"}}},
        // A tag never closed ends at the next one, a quote at the tag's end.
        {"unclosed.smi",
         "<SAMI><BODY><SYNC Start=1000 <P>a<SYNC Start=\"2000><P>b<SYNC Start='3000>&nbsp;</BODY></SAMI>",
         {{1000, 1000, "a"}, {2000, 1000, "b"}}},
        // Out of order: sorted; a cue lasts until the next SYNC after it,
        // one whose next SYNC starts earlier until its End.
        {"out_of_order.smi",
         "<SAMI><BODY>\n<SYNC Start=5000><P>B\n<SYNC Start=6000><P>&nbsp;\n<SYNC Start=8000 End=8400><P>C\n"
         "<SYNC Start=1000><P>A\n<SYNC Start=2000><P> &nbsp; </P>\n</BODY></SAMI>",
         {{1000, 1000, "A"}, {5000, 1000, "B"}, {8000, 400, "C"}}},
        // Two SYNCs of one start both last until the next later start.
        {"same_start.smi",
         "<SAMI><BODY><SYNC Start=1000><P>ko<SYNC Start=1000><P>en<SYNC Start=3000><P>&nbsp;</BODY></SAMI>",
         {{1000, 2000, "ko"}, {1000, 2000, "en"}}},
        {"no_sync.smi", "<SAMI><HEAD><TITLE>x</TITLE></HEAD><BODY></BODY></SAMI>\n", {}},
        {"bom_spaces.smi",
         "\xEF\xBB\xBF  \n<Sami>\n<Body><Sync Start=0><P>zero\n</Body></Sami>\n",
         {{0, 1000, "zero"}}},
    };
    return files;
}

inline std::vector<File> WebVttFiles()
{
    const std::string basic =
        "WEBVTT - a title\nKind: captions\nLanguage: en\n\n"
        "NOTE a comment\nover two lines\n\n"
        "STYLE\n::cue { color: yellow }\n\n"
        "REGION\nid:fred width:40%\n\n"
        "intro\n00:01.000 --> 00:02.500 align:start position:10%\n<v Bob>Hello</v>\nsecond line\n\n"
        "00:00:03.000\t-->\t00:00:04.000\nno identifier\n\n\n"
        "3\n100:00:00.000 --> 100:00:01.000\nhours of three digits\n";
    const std::vector<Cue> basicCues = {{1000, 1500, "<v Bob>Hello</v>\\Nsecond line"},
                                        {3000, 1000, "no identifier"},
                                        {360000000, 1000, "hours of three digits"}};
    std::vector<File> files = {
        {"basic.vtt", basic, basicCues},
        {"basic_crlf.vtt", WithLineEnds(basic, "\r\n"), basicCues},
        {"basic_cr.vtt", WithLineEnds(basic, "\r"), basicCues},
        {"bom.vtt", "\xEF\xBB\xBFWEBVTT\n\n00:01.000 --> 00:02.000\nHi", {{1000, 1000, "Hi"}}},
        {"utf16.vtt",
         "\xFF\xFE" + InCharset("WEBVTT\n\n00:01.000 --> 00:02.000\nd\xC3\xA9j\xC3\xA0 vu\n", "UTF-16LE"),
         {{1000, 1000, "d\xC3\xA9j\xC3\xA0 vu"}}},
        // WebVTT's own markup and references are cue text as written.
        {"markup.vtt",
         "WEBVTT\n\n1\n00:01.000 --> 00:03.000\n<c.yellow.bg>Tom</c> &amp; <v.loud Mary>Jerry</v>\n"
         "<lang fr>oui</lang> <ruby>\xE6\xBC\xA2<rt>kan</rt></ruby> <00:02.000><b>now</b> &lt;&gt;&nbsp;x\n",
         {{1000, 2000,
           "<c.yellow.bg>Tom</c> &amp; <v.loud Mary>Jerry</v>\\N<lang fr>oui</lang> <ruby>\xE6\xBC\xA2<rt>kan</rt>"
           "</ruby> <00:02.000><b>now</b> &lt;&gt;&nbsp;x"}}},
        // Timing lines that do not parse and blocks without one are no
        // cue; a timing line inside a text starts the next cue.
        {"bad.vtt",
         "WEBVTT\n\n00:01.000 -> 00:02.000\narrow too short\n\njust text\nno timing\n\n"
         "id\nstill no timing\n\n00:61.000 --> 00:62.000\nsixty-one seconds\n\n"
         "1:02.000 --> 1:03.000\none-digit minutes\n\n00:01.00 --> 00:02.000\ntwo-digit fraction\n\n"
         "00:05.000 --> 00:06.000x\nno space after the end\n\n"
         "00:07.000 --> 00:08.000\nkept\n00:09.000 --> 00:09.500\nnext without a blank line\n"
         "00:10.000 -> 00:11.000\nstays text\n\n"
         "00:12.000 --> 00:11.000\nends before it starts\n\n"
         "00:13.000-->00:14.000\n\n"
         "00:15.000 --> 00:16.000\nlast, at the end of the text",
         {{7000, 1000, "kept"},
          {9000, 500, "next without a blank line\\N00:10.000 -> 00:11.000\\Nstays text"},
          {12000, 100, "ends before it starts"},
          {13000, 1000, ""},
          {15000, 1000, "last, at the end of the text"}}},
        // A cue right under the header line.
        {"header_cue.vtt",
         "WEBVTT\n00:01.000 --> 00:02.000\nunder the header\n",
         {{1000, 1000, "under the header"}}},
        {"header_only.vtt", "WEBVTT\n", {}},
    };
    return files;
}

}  // namespace fixtures

#endif
