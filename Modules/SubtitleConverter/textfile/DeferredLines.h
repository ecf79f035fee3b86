// The lines a parse prints while it reads one part of a text beside the
// others: each part's lines are kept and printed in the order of the
// parts, so that the output is what the parse of the whole text prints.
#ifndef DEFERREDLINES_H
#define DEFERREDLINES_H

#include <string>
#include <utility>

namespace sc {

// printf for a parser's lines: to standard output, or into the
// CDeferredLines this thread holds.
void PrintParseLine(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// While it lives, this thread's parse lines are kept here.
class CDeferredLines {
public:
    CDeferredLines();
    ~CDeferredLines();
    CDeferredLines(const CDeferredLines&) = delete;
    CDeferredLines& operator=(const CDeferredLines&) = delete;

    // The lines kept so far, handed over (and no longer kept here).
    std::string Take() { return std::move(m_text); }
    void Append(const char* p, size_t n) { m_text.append(p, n); }

private:
    std::string m_text;
    CDeferredLines* m_pOuter;
};

}  // namespace sc

#endif
