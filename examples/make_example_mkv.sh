#!/bin/sh
# Rebuilds example.mkv, the media file of the live conversion demo, from
# example.srt with Debian's ffmpeg: one SubRip subtitle track, nothing else.
# The file is committed; run this only to change it.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 -i "$here/example.srt" \
	-map 0:s -c:s copy -fflags +bitexact -map_metadata -1 -map_chapters -1 "$here/example.mkv"
