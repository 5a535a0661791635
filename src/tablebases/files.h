#pragma once
// Finding tablebase files along the directory list and mapping them.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/mapped_file.h"
#include "tablebases/record.h"

constexpr uint32_t WDL_MAGIC = 0x5D23E871;
constexpr uint32_t DTZ_MAGIC = 0xA50C66D7;

// The directories of a path list: parts separated by ';' or (the POSIX convention) ':'; empty
// parts are dropped.
std::vector<std::string> SplitTablebasePaths(const std::string& paths);

class TBFile {
  public:
    // Looks for name in each directory of paths in turn; the first readable file wins.
    TBFile(const std::string& paths, const std::string& name);

    bool IsOpen() const { return !path.empty(); }
    const std::string& Path() const { return path; }

    // Maps the whole file read-only and checks its magic number. Returns the table data (after the
    // magic number) and leaves the mapping in mapping, or returns none: the file vanished, or it is
    // corrupt ("Corrupted table in file " on the standard error stream). A file that exists but
    // cannot be mapped ends the process with exit status 1.
    const uint8_t* Map(TableType type, platform::MappedFile& mapping) const;

  private:
    std::string path;
};

// Reports a malformed table on the standard error stream.
void ReportCorruptTable(const std::string& fileName);
