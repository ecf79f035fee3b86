// The rows of the shared corpus' MANIFEST.tsv that the corpus tests use.
#ifndef CORPUSMANIFEST_H
#define CORPUSMANIFEST_H

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace testsupport {

struct CorpusFile {
    std::string file;  // relative to the corpus folder
    std::string kind;  // srt, ass, ssa, tmplayer, sami, other
    // FFmpeg's reading of the file; empty when FFmpeg cannot read it.
    std::string refCues, refFirstStart, refLastStart;
    std::string notes;  // the kind "other" names its format first ("MicroDVD, ...")
};

// Columns are found by their header names, so added or moved columns do not matter.
inline std::vector<CorpusFile> ReadCorpusManifest()
{
    std::vector<CorpusFile> rows;
    std::ifstream in(CorpusPath("MANIFEST.tsv"));
    auto split = [](const std::string& line) {
        std::vector<std::string> cells;
        std::stringstream s(line);
        for (std::string cell; std::getline(s, cell, '\t');) cells.push_back(cell);
        return cells;
    };
    std::string line;
    if (!std::getline(in, line)) return rows;
    std::map<std::string, size_t> column;
    const std::vector<std::string> header = split(line);
    for (size_t i = 0; i < header.size(); ++i) column[header[i]] = i;
    for (const char* name : {"file", "kind", "ref_cues", "ref_first_start_ms", "ref_last_start_ms", "notes"})
        if (column.count(name) == 0) return rows;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::vector<std::string> cells = split(line);
        cells.resize(header.size());
        rows.push_back({cells[column["file"]], cells[column["kind"]], cells[column["ref_cues"]],
                        cells[column["ref_first_start_ms"]], cells[column["ref_last_start_ms"]],
                        cells[column["notes"]]});
    }
    return rows;
}

}  // namespace testsupport

#endif
