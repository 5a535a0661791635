/*
 * Finds a table file by trying the directories of a path list in order, then maps it and compares
 * its first four bytes with the magic number of the wanted type. The constructor stores only a
 * path, so nothing is mapped until Map runs; an empty path means not found, and Map then returns
 * none at once.
 */
#include "tablebases/files.h"

#include <cstdlib>
#include <iostream>

std::vector<std::string> SplitTablebasePaths(const std::string& paths) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : paths) {
        if (c == ';' || c == ':') {
            // An empty part would turn into the candidate "/" + name, a file in the root
            // directory.
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

TBFile::TBFile(const std::string& paths, const std::string& name) {
    for (const std::string& directory : SplitTablebasePaths(paths)) {
        std::string candidate = directory + "/" + name;
        if (platform::FileReadable(candidate)) {
            path = std::move(candidate);
            return;
        }
    }
}

void ReportCorruptTable(const std::string& fileName) {
    std::cerr << "Corrupted table in file " << fileName << std::endl;
}

const uint8_t* TBFile::Map(TableType type, platform::MappedFile& mapping) const {
    if (!IsOpen()) return nullptr;
    switch (mapping.Map(path)) {
    case platform::MappedFile::Status::OK:
        break;
    case platform::MappedFile::Status::OPEN_ERROR:
        return nullptr;
    case platform::MappedFile::Status::STAT_ERROR:
        std::cerr << "CreateFileMapping() failed" << std::endl;
        std::exit(1);
    case platform::MappedFile::Status::VIEW_ERROR:
        std::cerr << "MapViewOfFile() failed, name = " << path << ", error = " << mapping.Error()
                  << std::endl;
        std::exit(1);
    }
    const uint32_t expected = type == WDL_TABLE ? WDL_MAGIC : DTZ_MAGIC;
    const uint8_t* base = mapping.Data();
    // Assembled low byte first, so the host's byte order does not matter: a WDL file starts with
    // 71 E8 23 5D. A file under 4 bytes yields 0, which matches neither magic number.
    const uint32_t magic = mapping.Size() < 4 ? 0
                                              : uint32_t(base[0]) | uint32_t(base[1]) << 8 |
                                                    uint32_t(base[2]) << 16 | uint32_t(base[3]) << 24;
    if (magic != expected) {
        ReportCorruptTable(path);
        mapping.Unmap();
        return nullptr;
    }
    // Points into mapping, so it is valid only while that stays mapped.
    return base + 4;
}
