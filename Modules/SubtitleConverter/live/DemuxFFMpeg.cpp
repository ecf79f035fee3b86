#include "DemuxFFMpeg.h"
#include "FFmpegLoader.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "FileHandles.h"
#include "LiveLogLines.h"
#include "strconv.h"

using namespace sc;

namespace {

// Only the low 14 bits of a selector name the stream; the host keeps
// flags of its own above them.
constexpr int kStreamIdMask = 0x3FFF;

// 2^63: the first double past the 64-bit range on either side.
constexpr double kInt64Bound = 9223372036854775808.0;

// Reached only where an FFmpeg object exists, which means FFmpeg was
// loaded to make it.
const FFmpegApi& Ff() { return *GetFFmpeg(); }

}  // namespace

void AVPacketFree::operator()(AVPacket* p) const
{
    if (p != nullptr) Ff().av_packet_free(&p);
}

void AVCodecContextFree::operator()(AVCodecContext* p) const
{
    if (p != nullptr) Ff().avcodec_free_context(&p);
}

AVPacket* AllocPacket()
{
    const FFmpegApi* ff = GetFFmpeg();
    return ff != nullptr ? ff->av_packet_alloc() : nullptr;
}

int64_t StreamStartTimeMs(AVRational tb, int64_t llStartTime)
{
    if (tb.den == 0) return INT64_MIN;
    const double dMs =
        static_cast<double>(tb.num) / static_cast<double>(tb.den) * static_cast<double>(llStartTime) * 1000.0;
    // Casting a double outside the 64-bit range is undefined; x86 answers
    // such a cast with INT64_MIN, and so do we.
    if (!(dMs >= -kInt64Bound && dMs < kInt64Bound)) return INT64_MIN;
    return static_cast<int64_t>(dMs);
}

int64_t PacketTimeToMs(int64_t llTime, AVRational tb)
{
    const FFmpegApi* ff = GetFFmpeg();
    if (llTime == AV_NOPTS_VALUE || ff == nullptr) return llTime;
    int64_t llScaled = 0;
    if (!__builtin_mul_overflow(llTime, int64_t{1000}, &llScaled)) return ff->av_rescale(llScaled, tb.num, tb.den);
    // A time this large would wrap when multiplied first; scaling the
    // numerator instead gives the same exact quotient.
    return ff->av_rescale(llTime, int64_t{tb.num} * 1000, tb.den);
}

CSingleFFMpegDemuxer::CSingleFFMpegDemuxer()
    : m_pFormatCtx(nullptr), m_szPath{}, m_nStreamIndex(-1), m_nStreamId(-1), m_bPacketReady(0),
      m_packet(AllocPacket())
{
}

CSingleFFMpegDemuxer::~CSingleFFMpegDemuxer()
{
    // An owner that forgot DestoryDemuxer must not leak the input.
    ReleaseAll();
    m_nStreamId = -1;
}

int CSingleFFMpegDemuxer::CreateDemuxer()
{
    // A second CreateDemuxer on an open input closes it rather than
    // dropping it.
    ReleaseAll();
    m_nStreamIndex = -1;
    std::fill(std::begin(m_szPath), std::end(m_szPath), L'\0');
    if (!m_packet) m_packet.reset(AllocPacket());
    return 1;
}

int CSingleFFMpegDemuxer::OpenDemuxer(wchar_t* lpszFile)
{
    if (lpszFile == nullptr) return -1;

    // Opening over an open input replaces it; the old one is closed first.
    ReleaseAll();

    // The stored copy is cut to fit; the open below uses the whole path.
    std::fill(std::begin(m_szPath), std::end(m_szPath), L'\0');
    for (size_t i = 0; i + 1 < std::size(m_szPath) && lpszFile[i] != L'\0'; ++i) m_szPath[i] = lpszFile[i];

    const FFmpegApi* ff = GetFFmpeg();
    if (ff == nullptr) {
        char szError[512];
        FFmpegLoadError(szError, sizeof(szError));
        printf("%s%s\r\n", kFFmpegNotLoadedLine, szError);
        return -1;
    }
    if (!m_packet) m_packet.reset(ff->av_packet_alloc());

    // The name is a path, never a URL: FFmpeg's file protocol is named
    // explicitly (so "pipe:0" or "tcp://..." is a file of that name) and is
    // the only protocol the input may use, also for what a playlist names.
    static const char kFileProtocol[] = "file:";
    char szUrl[sizeof(kFileProtocol) - 1 + kWidePathArea];
    memcpy(szUrl, kFileProtocol, sizeof(kFileProtocol) - 1);
    char* pszPath = szUrl + sizeof(kFileProtocol) - 1;
    if (WideToUtf8(lpszFile, pszPath) == kPathDoesNotFit) return -1;
    // A FIFO or a device would block FFmpeg's open or never end; the check
    // itself does not wait for a writer.
    {
        CFile probe(OpenRegularFile(pszPath));
        if (probe.Get() == nullptr) return -1;
    }

    m_pFormatCtx = ff->avformat_alloc_context();
    if (m_pFormatCtx == nullptr) return -1;
    m_pFormatCtx->flags = AVFMT_FLAG_GENPTS;

    AVDictionary* pOptions = nullptr;
    ff->av_dict_set(&pOptions, "protocol_whitelist", "file", 0);
    // On failure FFmpeg frees the context and nulls the member.
    const int nOpened = ff->avformat_open_input(&m_pFormatCtx, szUrl, nullptr, &pOptions);
    ff->av_dict_free(&pOptions);
    if (nOpened != 0) return -1;

    // Without stream information the input stays open (and is closed by
    // DestoryDemuxer).
    if (ff->avformat_find_stream_info(m_pFormatCtx, nullptr) < 0) return -1;
    return 0;
}

int CSingleFFMpegDemuxer::LookupStream(int nStreamId) const
{
    if (m_pFormatCtx == nullptr) return -1;
    const int nWanted = nStreamId & kStreamIdMask;
    for (unsigned i = 0; i < m_pFormatCtx->nb_streams; ++i) {
        if (m_pFormatCtx->streams[i]->index == nWanted) return static_cast<int>(i);
    }
    return -1;
}

int CSingleFFMpegDemuxer::FindStreamIndex(int nStreamId)
{
    m_nStreamId = nStreamId;
    return LookupStream(nStreamId);
}

int CSingleFFMpegDemuxer::OpenStream(int nStreamId)
{
    m_nStreamId = nStreamId;
    m_nStreamIndex = LookupStream(nStreamId);
    if (m_pFormatCtx == nullptr || m_nStreamIndex < 0) return -1;

    const AVStream* pStream = m_pFormatCtx->streams[m_nStreamIndex];
    const AVCodecParameters* pPar = pStream->codecpar;

    int32_t nMediaType = 0;
    switch (pPar->codec_type) {
    case AVMEDIA_TYPE_VIDEO: nMediaType = 1; break;
    case AVMEDIA_TYPE_AUDIO: nMediaType = 2; break;
    case AVMEDIA_TYPE_SUBTITLE: nMediaType = 3; break;
    default: return -1;
    }

    const AVCodec* pCodec = Ff().avcodec_find_decoder(pPar->codec_id);
    if (pCodec == nullptr) return -1;

    // A stream opened before keeps its record and its open decoder.
    if (m_mapDecode.count(m_nStreamIndex) != 0) return 0;

    AVCodecContextPtr pCtx(Ff().avcodec_alloc_context3(pCodec));
    if (!pCtx || Ff().avcodec_parameters_to_context(pCtx.get(), pPar) < 0) return -1;
    // Nothing is decoded here: a decoder that fails to open changes
    // nothing for the packets handed out.
    Ff().avcodec_open2(pCtx.get(), pCodec, nullptr);

    const int64_t llStart = StreamStartTimeMs(pStream->time_base, pStream->start_time);
    ST_AVDECODE stDecode{};
    stDecode.nStreamIndex = m_nStreamIndex;
    stDecode.nMediaType = nMediaType;
    stDecode.pCodecCtx = pCtx.get();
    stDecode.pCodec = pCodec;
    stDecode.llStartTime = llStart;
    stDecode.llCurTime = llStart;
    stDecode.nReserved = -1;
    m_mapDecode.emplace(m_nStreamIndex, stDecode);
    pCtx.release();  // now owned through the record
    return 0;
}

int CSingleFFMpegDemuxer::GetStreamCodeID()
{
    if (m_mapDecode.empty() || m_pFormatCtx == nullptr || m_nStreamIndex < 0 ||
        static_cast<unsigned>(m_nStreamIndex) >= m_pFormatCtx->nb_streams)
        return 0;
    return m_pFormatCtx->streams[m_nStreamIndex]->codecpar->codec_id;
}

int CSingleFFMpegDemuxer::ForWordCompressAgain(AVPacket* pPacket)
{
    if (m_pFormatCtx == nullptr || pPacket == nullptr) return AVERROR(EINVAL);
    return ReadFrameRetryOnce([&] { return Ff().av_read_frame(m_pFormatCtx, pPacket); });
}

int CSingleFFMpegDemuxer::ForWord()
{
    if (m_mapDecode.empty() || m_pFormatCtx == nullptr || !m_packet) return 0;

    AVPacket* pPacket = m_packet.get();
    std::map<int32_t, ST_AVDECODE>::const_iterator it;
    for (;;) {
        Ff().av_packet_unref(pPacket);
        if (ForWordCompressAgain(pPacket) < 0) {
            m_bPacketReady = 0;
            return 0;
        }
        it = m_mapDecode.find(pPacket->stream_index);
        if (it != m_mapDecode.end()) break;
    }

    const AVRational tb = m_pFormatCtx->streams[pPacket->stream_index]->time_base;
    pPacket->pts = PacketTimeToMs(pPacket->pts, tb);
    pPacket->dts = PacketTimeToMs(pPacket->dts, tb);
    // Users take the duration as a 32-bit count of milliseconds.
    pPacket->duration = static_cast<int32_t>(PacketTimeToMs(pPacket->duration, tb));

    // Every subtitle packet and every H.264 packet is handed out as a
    // starting point of its own.
    const ST_AVDECODE& stDecode = it->second;
    if (stDecode.nMediaType == 3 || (stDecode.nMediaType == 1 && stDecode.pCodecCtx->codec_id == AV_CODEC_ID_H264))
        pPacket->flags = AV_PKT_FLAG_KEY;

    m_bPacketReady = 1;
    return 1;
}

int CSingleFFMpegDemuxer::GetCompressFrame(AVPacket* pPacket)
{
    if (pPacket == nullptr || m_mapDecode.empty() || !m_packet) return 0;
    // What the caller's packet held is released, so reusing one packet
    // for every copy leaks nothing.
    Ff().av_packet_unref(pPacket);
    if (m_bPacketReady == 0) return 0;
    if (Ff().av_packet_ref(pPacket, m_packet.get()) < 0) return 0;
    return 1;
}

int CSingleFFMpegDemuxer::Seek(unsigned long long ullTimestamp)
{
    if (m_pFormatCtx == nullptr) return -1;
    // Stream -1: the time is in AV_TIME_BASE units (microseconds).
    return Ff().av_seek_frame(m_pFormatCtx, -1, static_cast<int64_t>(ullTimestamp), AVSEEK_FLAG_BACKWARD);
}

int CSingleFFMpegDemuxer::DestoryDemuxer()
{
    ReleaseAll();
    return 1;
}

void CSingleFFMpegDemuxer::ReleaseAll()
{
    // Without FFmpeg there is nothing to release: no input, no record and
    // no packet could have been made.
    const FFmpegApi* ff = m_pFormatCtx != nullptr || !m_mapDecode.empty() || m_packet ? GetFFmpeg() : nullptr;
    if (ff == nullptr) return;
    for (auto& entry : m_mapDecode) ff->avcodec_free_context(&entry.second.pCodecCtx);
    m_mapDecode.clear();
    ff->avformat_close_input(&m_pFormatCtx);
    if (m_packet) ff->av_packet_unref(m_packet.get());
}

int CSingleFFMpegDemuxer::GetStreamCount()
{
    return m_pFormatCtx != nullptr ? static_cast<int>(m_pFormatCtx->nb_streams) : 0;
}

int CSingleFFMpegDemuxer::GetStreamAt(int nPos, int* pnIndex, int* pnMediaType, int* pnCodecId)
{
    if (nPos < 0 || nPos >= GetStreamCount()) return 0;
    const AVStream* pStream = m_pFormatCtx->streams[nPos];
    if (pnIndex != nullptr) *pnIndex = pStream->index;
    if (pnMediaType != nullptr) *pnMediaType = pStream->codecpar->codec_type;
    if (pnCodecId != nullptr) *pnCodecId = pStream->codecpar->codec_id;
    return 1;
}

const char* CSingleFFMpegDemuxer::MediaTypeName(int nMediaType)
{
    const FFmpegApi* ff = GetFFmpeg();
    return ff != nullptr ? ff->av_get_media_type_string(static_cast<AVMediaType>(nMediaType)) : nullptr;
}

const char* CSingleFFMpegDemuxer::CodecName(int nCodecId)
{
    const FFmpegApi* ff = GetFFmpeg();
    return ff != nullptr ? ff->avcodec_get_name(static_cast<AVCodecID>(nCodecId)) : nullptr;
}

int CSingleFFMpegDemuxer::SetLogLevel(int nLevel)
{
    const FFmpegApi* ff = GetFFmpeg();
    if (ff == nullptr) return 0;
    ff->av_log_set_level(nLevel);
    return 1;
}
