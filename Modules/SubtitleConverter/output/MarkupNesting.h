// The nesting of <b>, <i> and <u> in written cue text. What the text asks
// for is kept apart from what has been written, and tags are written only
// right before text, so the markup written is always properly nested, never
// empty, and closed at the end of the text.
#ifndef MARKUPNESTING_H
#define MARKUPNESTING_H

#include <cstddef>
#include <cstdint>

#include "BoundedCopy.h"

namespace sc {

enum class eStyle : uint8_t { eBold, eItalic, eUnderline };

class CMarkupNesting {
public:
    // An override tag: the style is on or off, however often it was
    // switched before.
    void Switch(eStyle style, bool bOn);
    void SwitchAllOff();
    // A markup tag: opening tags of a style count up, closing tags down; a
    // closing tag with none open is ignored.
    void Open(eStyle style);
    void Close(eStyle style);

    // Asks for what other asks for; what is written stays.
    void WantAsIn(const CMarkupNesting& other);
    // True when both ask for the same styles in the same order.
    bool WantsTheSame(const CMarkupNesting& other) const;

    // Bytes that Settle writes.
    size_t SettleLength() const;
    // Bytes that CloseAll writes once settled.
    size_t WantedCloseLength() const { return kCloseLength * m_nWanted; }
    // Bytes of the closing tags of what is written and open.
    size_t WrittenCloseLength() const { return kCloseLength * m_nWritten; }

    // Closes the written tags that are no longer asked for (and those
    // written after them).
    void WriteCloses(CFixedArea& out);
    // Opens what is asked for and not written, in the order it was asked.
    void WriteOpens(CFixedArea& out);
    void Settle(CFixedArea& out)
    {
        // Most text is written with no markup asked for or written.
        if (m_nWanted == 0 && m_nWritten == 0) return;
        WriteCloses(out);
        WriteOpens(out);
    }
    // Closes every written tag: the end of the text.
    void CloseAll(CFixedArea& out)
    {
        // A style is counted only while it is asked for: with none asked
        // for and none written there is nothing to close or forget.
        if (m_nWanted != 0 || m_nWritten != 0) CloseWritten(out);
    }

private:
    static constexpr size_t kOpenLength = 3;   // "<b>"
    static constexpr size_t kCloseLength = 4;  // "</b>"
    static constexpr size_t kStyles = 3;

    void CloseWritten(CFixedArea& out);
    void Want(eStyle style);
    void Unwant(eStyle style);
    // How many written tags, from the outermost, are the ones asked for.
    size_t SettledDepth() const;

    eStyle m_wanted[kStyles] = {};  // asked for, in the order asked
    size_t m_nWanted = 0;
    size_t m_count[kStyles] = {};    // open markup tags of each style
    eStyle m_written[kStyles] = {};  // written and open, outermost first
    size_t m_nWritten = 0;
};

}  // namespace sc

#endif
