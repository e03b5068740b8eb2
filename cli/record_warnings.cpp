#include "cli/record_warnings.h"

#include <fmt/core.h>

namespace kakikomi::cli {

WarningList::~WarningList() {
  if (count_ > kWarningsTold) {
    std::fprintf(out_, "warning: %lld more records %s\n",
                 static_cast<long long>(count_ - kWarningsTold), what_more_.c_str());
  }
}

void WarningList::Add(const std::string& text) {
  if (++count_ <= kWarningsTold) std::fprintf(out_, "warning: %s\n", text.c_str());
}

void WarnOfChecksums(std::FILE* out, const LoadResult& loaded) {
  WarningList list(out, "with a wrong checksum");
  for (const RecordNote& rec : loaded.records) {
    if (!rec.checksum_ok) {
      list.Add(fmt::format("line {}: record at 0x{:06X} has a wrong checksum; placed all the same",
                           rec.line, rec.address));
    }
  }
}

}  // namespace kakikomi::cli
