// Marks what the shared library exports. The library is built with hidden
// visibility, so only declarations carrying SC_EXPORT reach its dynamic
// symbol table; everything else stays private to the library and cannot
// interpose with (or be interposed by) a host's symbols of the same name.
#ifndef SCEXPORT_H
#define SCEXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define SC_EXPORT __attribute__((visibility("default")))
#else
#define SC_EXPORT
#endif

#endif
