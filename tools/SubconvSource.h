// A subtitle source as the command line names it: a file, or "-" for
// standard input.
#ifndef SUBCONV_SOURCE_H
#define SUBCONV_SOURCE_H

#include "SubconvSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace subconv {

// The library opens a source by its path, reads it more than once (the type
// test, then the whole text) and takes regular files only, so standard input
// is first read to its end into a scratch file. From there on a source from
// a pipe goes the way of any file: the same detection, conversion, messages
// and whatever a later open is told to do with it.
class SourceFile {
public:
    static bool IsStdin(const std::string& operand) { return operand == "-"; }

    // Takes the operand; for "-" reads standard input whole. On failure the
    // message is printed and false returned.
    bool Open(const std::string& operand);

    // The file the library opens.
    const std::string& Path() const { return m_copy ? m_copy->Path() : m_operand; }
    // The source as messages name it.
    std::string Name() const { return m_copy ? "standard input" : m_operand; }
    bool FromStdin() const { return m_copy != nullptr; }

private:
    std::string m_operand;
    std::unique_ptr<TempFile> m_copy;
};

// Standard input can be read once: false, with the usage error printed, when
// "-" is among the operands more than once.
bool StdinAtMostOnce(const char* command, const std::vector<std::string>& operands);

}  // namespace subconv

#endif
