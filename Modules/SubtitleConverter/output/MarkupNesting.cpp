/*
 * Turns requests for bold, italic and underline into tags by comparing two stacks, the wanted
 * styles and the written ones. The requests change only the first; the prefix both share, found by
 * SettledDepth, stays in the text. WriteCloses pops the written tags above that prefix, and
 * WriteOpens then pushes the wanted ones still absent. A tag counts as written or closed only once
 * its Append succeeded, so the state matches the output.
 */
#include "MarkupNesting.h"

#include <string_view>

namespace sc {

namespace {

size_t Index(eStyle style) { return static_cast<size_t>(style); }

std::string_view OpeningTag(eStyle style)
{
    // Indexed by the enum's value, so the entries must keep eStyle's order.
    static constexpr std::string_view kTags[] = {"<b>", "<i>", "<u>"};
    return kTags[Index(style)];
}

std::string_view ClosingTag(eStyle style)
{
    static constexpr std::string_view kTags[] = {"</b>", "</i>", "</u>"};
    return kTags[Index(style)];
}

}  // namespace

void CMarkupNesting::Want(eStyle style)
{
    // Listing a style only once keeps m_nWanted within kStyles, the array's size.
    for (size_t i = 0; i < m_nWanted; ++i)
        if (m_wanted[i] == style) return;
    m_wanted[m_nWanted++] = style;
}

void CMarkupNesting::Unwant(eStyle style)
{
    size_t kept = 0;
    for (size_t i = 0; i < m_nWanted; ++i)
        if (m_wanted[i] != style) m_wanted[kept++] = m_wanted[i];
    m_nWanted = kept;
}

void CMarkupNesting::Switch(eStyle style, bool bOn)
{
    // Set, not added: after two Opens and a Switch on, one Close ends the style.
    m_count[Index(style)] = bOn ? 1 : 0;
    if (bOn)
        Want(style);
    else
        Unwant(style);
}

void CMarkupNesting::SwitchAllOff()
{
    for (eStyle style : {eStyle::eBold, eStyle::eItalic, eStyle::eUnderline}) Switch(style, false);
}

void CMarkupNesting::Open(eStyle style)
{
    ++m_count[Index(style)];
    Want(style);
}

void CMarkupNesting::Close(eStyle style)
{
    size_t& count = m_count[Index(style)];
    if (count == 0) return;
    if (--count == 0) Unwant(style);
}

void CMarkupNesting::WantAsIn(const CMarkupNesting& other)
{
    for (size_t i = 0; i < kStyles; ++i) {
        m_wanted[i] = other.m_wanted[i];
        m_count[i] = other.m_count[i];
    }
    m_nWanted = other.m_nWanted;
}

bool CMarkupNesting::WantsTheSame(const CMarkupNesting& other) const
{
    if (m_nWanted != other.m_nWanted) return false;
    for (size_t i = 0; i < m_nWanted; ++i)
        if (m_wanted[i] != other.m_wanted[i]) return false;
    return true;
}

size_t CMarkupNesting::SettledDepth() const
{
    size_t depth = 0;
    while (depth < m_nWritten && depth < m_nWanted && m_written[depth] == m_wanted[depth]) ++depth;
    return depth;
}

size_t CMarkupNesting::SettleLength() const
{
    // Written b, i, u and wanted b, u share depth 1: two closes and one open, 8 + 3 = 11 bytes.
    const size_t depth = SettledDepth();
    return kCloseLength * (m_nWritten - depth) + kOpenLength * (m_nWanted - depth);
}

void CMarkupNesting::WriteCloses(CFixedArea& out)
{
    const size_t depth = SettledDepth();
    while (m_nWritten > depth && out.Append(ClosingTag(m_written[m_nWritten - 1]))) --m_nWritten;
}

void CMarkupNesting::WriteOpens(CFixedArea& out)
{
    // Only on top of tags that stay: anything else is closed first.
    if (SettledDepth() != m_nWritten) return;
    while (m_nWritten < m_nWanted && out.Append(OpeningTag(m_wanted[m_nWritten]))) {
        m_written[m_nWritten] = m_wanted[m_nWritten];
        ++m_nWritten;
    }
}

void CMarkupNesting::CloseWritten(CFixedArea& out)
{
    while (m_nWritten > 0 && out.Append(ClosingTag(m_written[m_nWritten - 1]))) --m_nWritten;
    // The requests are dropped even if an Append failed; m_nWritten still counts the tags left
    // open.
    for (size_t& count : m_count) count = 0;
    m_nWanted = 0;
}

}  // namespace sc
