// Reading the time fields of cue lines. Each scan gives exactly what the
// matching sscanf format gives, fields it cannot read keeping their value;
// the common shapes are read directly, since a file has two per cue.
#ifndef TIMESCAN_H
#define TIMESCAN_H

// As sscanf(text, "%d:%02d:%f", &h, &m, &s): "0:00:01.50".
void ScanEventTime(const char* text, int& h, int& m, float& s);

// As sscanf(text, "%d:%02d:%02d,%d", &h, &m, &s, &f): "00:00:01,500".
void ScanSubRipTime(const char* text, int& h, int& m, int& s, int& f);

#endif
