/*
 * Gathers converted events in one fixed area and builds the WebVTT documents for the host in a
 * second. Add either appends an event and returns null, or closes the gathered batch into a
 * document and starts the next batch with that event; Flush hands over what remains. Every
 * returned pointer is to the same document area, so the next document overwrites it.
 */
#include "LiveBatch.h"

#include "BoundedCopy.h"
#include "WebVttText.h"

using namespace sc;

namespace {

constexpr std::string_view kDocumentStart = "WEBVTT\n\n";

}  // namespace

CLiveBatch::CLiveBatch()
{
    m_szBatch[0] = 0;
    m_szDocument[0] = 0;
}

void CLiveBatch::AppendStart(CFixedArea& out, std::string_view event, const SLiveCueHeader* pContinued) const
{
    if (pContinued != nullptr) {
        char szHeader[kCueHeaderArea];
        out.Append("\n\n");
        out.Append(std::string_view(szHeader, FormatCueHeader(szHeader, sizeof(szHeader), pContinued->nNumber,
                                                              pContinued->lStart, pContinued->lEnd, '.')));
        // The line end that joined the text to the previous one is not
        // needed right after a timing line.
        if (!event.empty() && event[0] == '\n') event.remove_prefix(1);
    }
    out.AppendCut(event, eCut::eCharacter);
}

const char* CLiveBatch::Add(std::string_view event, bool bLastOfPacket, const SLiveCueHeader* pContinued)
{
    // With 8000 bytes gathered, a 96-byte event still joins (8096), while a 97-byte one closes the
    // batch, provided it is the last of its packet.
    if (!bLastOfPacket || m_nBatch + event.size() < kBound) {
        CFixedArea batch(m_szBatch + m_nBatch, kArea - m_nBatch);
        batch.AppendCut(event, eCut::eCharacter);
        m_nBatch += batch.Length();
        return nullptr;
    }
    CFixedArea doc(m_szDocument, sizeof(m_szDocument));
    doc.Append(kDocumentStart);
    if (m_nBatch == 0) {
        // Nothing gathered: the event goes out alone.
        AppendStart(doc, event, pContinued);
        return m_szDocument;
    }
    // The gathered text is copied out first, since the new batch is then written over it from the
    // start of the same area.
    doc.AppendCut(std::string_view(m_szBatch, m_nBatch), eCut::eCharacter);
    CFixedArea batch(m_szBatch, sizeof(m_szBatch));
    AppendStart(batch, event, pContinued);
    m_nBatch = batch.Length();
    return m_szDocument;
}

const char* CLiveBatch::Flush()
{
    if (m_nBatch == 0) return nullptr;
    const char* pszDocument = Document(std::string_view(m_szBatch, m_nBatch));
    m_nBatch = 0;
    m_szBatch[0] = 0;
    return pszDocument;
}

const char* CLiveBatch::Document(std::string_view text)
{
    CFixedArea doc(m_szDocument, sizeof(m_szDocument));
    doc.Append(kDocumentStart);
    doc.AppendCut(text, eCut::eCharacter);
    return m_szDocument;
}
