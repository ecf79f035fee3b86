/*
 * Turns the words a person gave for the open options into the library's options record.
 * WithOpenOptions adds the shared options to a command's own table; once the words are parsed into
 * a map, BuildOpenOptions checks each value and fills the record. The Parse functions refuse bad
 * text by returning false and print nothing. BuildOpenOptions prints the usage error and stops at
 * the first bad value.
 */
#include "SubconvOpenOptions.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "SubconvCommands.h"

namespace subconv {

namespace {

const std::vector<OptionSpec> kOpenOptionSpecs = {{"--fps", "frames per second"},
                                                  {"--charset", "a character set"},
                                                  {"-c", "a character set"},
                                                  {"--shift", "a time"},
                                                  {"--rate", "FROM:TO frame rates"}};

// Digits only, at least one; their value, false past the range of a long long.
bool Digits(const std::string& text, long long& v)
{
    // Fifteen digits stay far below the limit of a long long, so stoll cannot throw.
    if (text.empty() || text.size() > 15) return false;
    for (char c : text)
        if (isdigit(static_cast<unsigned char>(c)) == 0) return false;
    v = std::stoll(text);
    return true;
}

// Whether the converter knows the character set: a name it refuses is the
// person's mistake, told before anything is opened.
bool KnownCharset(const char* pszName)
{
    iconv_t conv = iconv_open("UTF-8", pszName);
    // EINVAL alone means a name iconv does not support; another failure, such as lack of memory,
    // says nothing about the name and lets it pass.
    if (conv == reinterpret_cast<iconv_t>(-1)) return errno != EINVAL;
    iconv_close(conv);
    return true;
}

}  // namespace

std::vector<OptionSpec> WithOpenOptions(std::vector<OptionSpec> own)
{
    // ParseWords takes the first entry that matches, so a command's own option comes before a
    // shared one of the same name.
    own.insert(own.end(), kOpenOptionSpecs.begin(), kOpenOptionSpecs.end());
    return own;
}

bool ParseFrameRate(const std::string& text, double& dRate)
{
    // strtod would also take leading blanks, a sign, "inf" and "nan"; the test of the first
    // character rules them out.
    if (text.empty() || !(isdigit(static_cast<unsigned char>(text[0])) != 0 || text[0] == '.')) return false;
    char* stop = nullptr;
    errno = 0;
    const double v = strtod(text.c_str(), &stop);
    // *stop catches text after the number, as in "25fps", and a lone ".", where nothing is
    // converted; errno catches a value out of range.
    if (*stop != '\0' || errno != 0 || !std::isfinite(v) || v <= 0) return false;
    dRate = v;
    return true;
}

bool ParseShift(const std::string& text, int64_t& llMs)
{
    std::string rest = text;
    bool bNegative = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        bNegative = rest[0] == '-';
        rest.erase(0, 1);
    }
    // The fraction of the second, after its '.' or ',' (the last one).
    std::string fraction;
    const size_t mark = rest.find_last_of(".,");
    if (mark != std::string::npos) {
        fraction = rest.substr(mark + 1);
        rest.erase(mark);
        if (fraction.empty() || fraction.find_first_not_of("0123456789") != std::string::npos) return false;
    }
    // Seconds, or up to three ':'-separated fields: [[h:]m:]s.
    std::vector<long long> fields;
    for (size_t from = 0;;) {
        const size_t colon = rest.find(':', from);
        long long v = 0;
        if (!Digits(rest.substr(from, colon == std::string::npos ? std::string::npos : colon - from), v))
            return false;
        fields.push_back(v);
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    if (fields.size() > 3) return false;
    // Minutes and seconds of a time stamp stay below 60.
    for (size_t i = 1; i < fields.size(); ++i)
        if (fields[i] >= 60) return false;
    // "-1:02.5" gives the fields 1 and 2: 1 * 60 + 2 = 62, times 1000 is 62000, and the fraction
    // adds 500, so llMs becomes -62500.
    long double ms = 0;
    for (long long v : fields) ms = ms * 60 + v;
    ms *= 1000;
    // A fraction may round up to a whole second: "1.9996" gives 1000 + 1000 = 2000.
    if (!fraction.empty()) ms += std::round(std::stold("0." + fraction) * 1000);
    if (ms > INT32_MAX) return false;
    llMs = static_cast<int64_t>(ms) * (bNegative ? -1 : 1);
    return true;
}

bool ParseRate(const std::string& text, double& dFrom, double& dTo)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    // A second ':' stays in the TO part and fails there. When only TO is bad, dFrom has already
    // been written.
    return ParseFrameRate(text.substr(0, colon), dFrom) && ParseFrameRate(text.substr(colon + 1), dTo);
}

bool BuildOpenOptions(const char* command, const std::map<std::string, std::string>& options,
                      stJSTOpenOptions& record)
{
    // Fields whose option is absent keep this zero.
    record = stJSTOpenOptions{};
    record.nSize = sizeof(record);
    auto value = [&options](const char* name, std::string& v) {
        const auto it = options.find(name);
        if (it == options.end()) return false;
        v = it->second;
        return true;
    };
    std::string v;
    if (value("--fps", v) && !ParseFrameRate(v, record.dFrameRate)) {
        UsageError(command, "bad frame rate '" + v + "' (frames per second, such as 25 or 23.976)");
        return false;
    }
    // With both spellings given, --charset wins whatever their order, because -c is looked up only
    // when it is missing.
    if (value("--charset", v) || value("-c", v)) {
        // The name and its terminating zero must fit szCharset.
        if (v.empty() || v.size() >= sizeof(record.szCharset)) {
            UsageError(command, "bad character set name '" + v + "'");
            return false;
        }
        if (!KnownCharset(v.c_str())) {
            UsageError(command, "unknown character set '" + v + "' ('iconv -l' lists the names)");
            return false;
        }
        memcpy(record.szCharset, v.c_str(), v.size() + 1);
    }
    if (value("--shift", v)) {
        int64_t llShift = 0;
        if (!ParseShift(v, llShift)) {
            UsageError(command, "bad shift '" + v +
                                    "' (seconds such as 1.5 or -2.25, or a time such as "
                                    "+00:00:02,500 or -1:02.5)");
            return false;
        }
        record.llShiftMs = llShift;
    }
    if (value("--rate", v) && !ParseRate(v, record.dRateFrom, record.dRateTo)) {
        UsageError(command, "bad rate '" + v + "' (FROM:TO frames per second, such as 25:23.976)");
        return false;
    }
    return true;
}

}  // namespace subconv
