/*
 * Reads a preset file into memory under a size cap and writes one through to the disk, turning
 * failed system calls into results that carry the system's error text. A save writes the complete
 * text with write_file_synced, renames the file, then calls sync_folder on the folder that holds
 * it.
 */
#include "file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/format.hpp"

namespace mrq_common::preset {
namespace {

// Reads errno, so it has to run before another system call can change it; the returns below build
// their text before Fd closes the file.
std::string errno_text() { return std::error_code(errno, std::system_category()).message(); }

// Closes the descriptor on every path out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

base::Result<std::string> read_text_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a pipe.
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) return base::fail(errno_text());
  std::string text;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::fail(errno_text());
    }
    if (n == 0) break;
    // Checked before appending, so text never grows past max_bytes; exactly max_bytes is accepted.
    if (text.size() + static_cast<std::size_t>(n) > max_bytes) {
      return base::fail(base::format("larger than {} bytes", max_bytes));
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

base::Status write_file_synced(const std::filesystem::path& path, std::string_view text) {
  Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644)};
  if (f.fd < 0) return base::fail(errno_text());
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(f.fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::fail(errno_text());
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(f.fd) != 0) return base::fail(errno_text());
  const int fd = f.fd;
  // Disowned first, so the destructor can't close the number a second time, while the error of
  // this close is still reported.
  f.fd = -1;
  if (::close(fd) != 0) return base::fail(errno_text());
  return {};
}

void sync_folder(const std::filesystem::path& folder) noexcept {
  Fd f{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (f.fd >= 0) ::fsync(f.fd);
}

}  // namespace mrq_common::preset
