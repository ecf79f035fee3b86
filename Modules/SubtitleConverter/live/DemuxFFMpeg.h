// One FFmpeg input: opens a media file, selects one elementary stream and
// hands out its packets with their times in milliseconds.
#ifndef DEMUXFFMPEG_H
#define DEMUXFFMPEG_H

#include <cstdint>
#include <map>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include "SCExport.h"

// Owners of the FFmpeg objects the demuxer allocates itself. Such an object
// exists only once FFmpeg has been loaded.
struct AVPacketFree {
    void operator()(AVPacket* p) const;
};
struct AVCodecContextFree {
    void operator()(AVCodecContext* p) const;
};
using AVPacketPtr = std::unique_ptr<AVPacket, AVPacketFree>;
using AVCodecContextPtr = std::unique_ptr<AVCodecContext, AVCodecContextFree>;

// A new packet, or null when FFmpeg is not available.
AVPacket* AllocPacket();

// What the demuxer keeps of one opened stream.
struct ST_AVDECODE {
    int32_t nStreamIndex;       // position in the input's streams array
    int32_t nMediaType;         // 1 video, 2 audio, 3 subtitle
    AVCodecContext* pCodecCtx;  // decoder context, owned by the demuxer
    const AVCodec* pCodec;      // decoder found for the stream's codec id
    int64_t llStartTime;        // stream start in ms
    int64_t llCurTime;
    int32_t nReserved;
};

// A stream start time in milliseconds: num/den * start * 1000 in double
// precision, cut toward zero. A product that no 64-bit value can hold
// (an unknown start, AV_NOPTS_VALUE, with a coarse time base) gives
// INT64_MIN, which is also how "no time" reads.
int64_t StreamStartTimeMs(AVRational tb, int64_t llStartTime);

// A packet time in milliseconds: av_rescale(t * 1000, num, den); an unset
// time (AV_NOPTS_VALUE) stays unset.
int64_t PacketTimeToMs(int64_t llTime, AVRational tb);

// Runs one packet read and, when it answers "try again" (EAGAIN), exactly
// one more; returns the last answer.
template <class Read>
int ReadFrameRetryOnce(Read&& read)
{
    int nRet = read();
    if (nRet == AVERROR(EAGAIN)) nRet = read();
    return nRet;
}

// Not thread-safe: the owner serializes every call. Making the first
// demuxer loads FFmpeg; without FFmpeg, OpenDemuxer fails and says why, and
// the demuxer never holds an input.
class SC_EXPORT CSingleFFMpegDemuxer {
public:
    CSingleFFMpegDemuxer();
    ~CSingleFFMpegDemuxer();
    CSingleFFMpegDemuxer(const CSingleFFMpegDemuxer&) = delete;
    CSingleFFMpegDemuxer& operator=(const CSingleFFMpegDemuxer&) = delete;

    int CreateDemuxer();
    int OpenDemuxer(wchar_t* lpszFile);
    int FindStreamIndex(int nStreamId);
    int OpenStream(int nStreamId);
    int GetStreamCodeID();
    // ForWord: "forward", spelt as hosts of the media demuxer know it.
    int ForWord();
    int ForWordCompressAgain(AVPacket* pPacket);
    // pPacket must come from av_packet_alloc (or be blank); what it held is
    // released first. The copy belongs to the caller, who releases it with
    // av_packet_unref.
    int GetCompressFrame(AVPacket* pPacket);
    int Seek(unsigned long long ullTimestamp);
    // Destory: "destroy", spelt as hosts of the media demuxer know it.
    int DestoryDemuxer();

    // The streams of the open input, in array order, for a host that lists
    // them: how many there are, and for the one at nPos its index field,
    // FFmpeg's media type and codec id. 0 for a position without a stream.
    int GetStreamCount();
    int GetStreamAt(int nPos, int* pnIndex, int* pnMediaType, int* pnCodecId);
    // FFmpeg's names of a media type and a codec id; null when FFmpeg has
    // no name for it or is not available.
    static const char* MediaTypeName(int nMediaType);
    static const char* CodecName(int nCodecId);
    // FFmpeg's own log level (AV_LOG_QUIET, AV_LOG_WARNING, ...); 0 when
    // FFmpeg is not available, else 1.
    static int SetLogLevel(int nLevel);

    AVFormatContext* m_pFormatCtx;
    wchar_t m_szPath[1024];
    int32_t m_nStreamIndex;
    int32_t m_nStreamId;
    std::map<int32_t, ST_AVDECODE> m_mapDecode;
    int32_t m_bPacketReady;
    AVPacketPtr m_packet;

private:
    int LookupStream(int nStreamId) const;
    void ReleaseAll();
};

#endif
