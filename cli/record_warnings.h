// Warnings about the records of a loaded file, shared by the verbs: each
// kind is told for its first ten records, then counted, so a file of
// thousands of bad records still gives a report one can read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "chips/chips.h"
#include "images/image.h"

namespace kakikomi::cli {

inline constexpr int kWarningsTold = 10;

class WarningList {
 public:
  // what_more completes "warning: N more records ..." for the records not told.
  WarningList(std::FILE* out, std::string what_more)
      : out_(out), what_more_(std::move(what_more)) {}
  WarningList(const WarningList&) = delete;
  WarningList& operator=(const WarningList&) = delete;
  ~WarningList();

  void Add(const std::string& text);

 private:
  std::FILE* out_;
  std::string what_more_;
  int64_t count_ = 0;
};

// A record whose checksum is wrong, placed all the same.
void WarnOfChecksums(std::FILE* out, const LoadResult& loaded);

}  // namespace kakikomi::cli
