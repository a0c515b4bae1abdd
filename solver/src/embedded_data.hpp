#pragma once
// The data files of solver/data, embedded by the build (embed_data.cmake).
#include <cstddef>
#include <string_view>

namespace solver::embedded {

struct EmbeddedFile {
  std::string_view path;  // relative to solver/data
  const unsigned char* bytes;
  std::size_t size;
};

extern const EmbeddedFile kFiles[];  // sorted by path
extern const std::size_t kFileCount;

}  // namespace solver::embedded
