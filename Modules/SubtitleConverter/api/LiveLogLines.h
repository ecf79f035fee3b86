// The two lines the live converter writes to the host's log library. The end
// of a stream shows nowhere else, so a program that waits for it looks for
// these marks in the lines: it takes them from here, never a copy of the text.
#ifndef LIVELOGLINES_H
#define LIVELOGLINES_H

// The worker has read the last packet: every cue of the stream has been
// delivered.
#define SC_LIVE_END_OF_STREAM_MARK "Can't get CompressFrame exit"
// The worker has ended by itself; the number says whether it took the stream.
#define SC_LIVE_WORKER_OVER_MARK "SubtitleComverter Over"

inline constexpr char kLiveEndOfStreamMark[] = SC_LIVE_END_OF_STREAM_MARK;
inline constexpr char kLiveWorkerOverMark[] = SC_LIVE_WORKER_OVER_MARK;

inline constexpr wchar_t kLiveEndOfStreamLine[] =
    L"" SC_LIVE_END_OF_STREAM_MARK ",cliptype = time ,and lastpackpts = %lld ,writepacketnum = %lld\n";
inline constexpr wchar_t kLiveWorkerOverLine[] =
    L"===========" SC_LIVE_WORKER_OVER_MARK ",because the supportting subpicstream = %d \n ";
// What follows the over mark up to the number.
inline constexpr char kLiveWorkerOverValue[] = "subpicstream = ";

// The line on standard output when FFmpeg could not be loaded, followed by
// the reason (the dynamic loader's text); the tool reports the reason from it.
inline constexpr char kFFmpegNotLoadedLine[] = "CSingleFFMpegDemuxer::OpenDemuxer:FFmpeg could not be loaded: ";

#endif
