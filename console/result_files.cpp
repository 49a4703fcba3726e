// Result files written whole or not at all, and the tables the programs
// write into them.
//
// A result file that is a regular file of ours with one name, or that does
// not exist yet, is written to a temporary file beside it and renamed over
// it once complete, so that a failure leaves the old file as it was; an
// interrupt (SIGINT, SIGTERM, SIGHUP) during that write removes the
// temporary file before the program ends by the signal. Anything else (a
// device, a pipe, a file with other hard links or another owner, a folder
// that takes no new file) is written in place, as a plain open would.
// Long tables are edited in pieces on up to four threads; the text is the
// same either way.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/console.hpp"

namespace console {

namespace {

// ------------------------------------------------- removal on interrupt

// The temporary file being written, for the interrupt handler, which may
// neither allocate nor lock: its name in a buffer of fixed size, and whether
// it is there to remove. The name is stored before the flag is raised and
// read only while it is, so a handler on any thread sees it whole.
char pending_name[PATH_MAX];
std::atomic<bool> pending{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int interrupts[] = {SIGINT, SIGTERM, SIGHUP};

// Removes the temporary file, if any, and ends the program by the same
// signal with its default action (the handler is installed with
// SA_RESETHAND, and the signal raised again is taken on return).
extern "C" void remove_pending_and_end(int signal_number) {
  const int saved = errno;
  if (pending.load(std::memory_order_acquire)) ::unlink(pending_name);
  ::raise(signal_number);
  errno = saved;
}

// The handler in place of the default action of each interrupt for the
// lifetime of the guard; an interrupt the program ignores, or handles
// itself, is left as it is.
class interrupt_guard {
 public:
  interrupt_guard() {
    struct sigaction ours {};
    ours.sa_handler = remove_pending_and_end;
    ours.sa_flags = SA_RESETHAND;
    sigemptyset(&ours.sa_mask);
    for (const int s : interrupts) sigaddset(&ours.sa_mask, s);
    for (std::size_t k = 0; k < std::size(interrupts); ++k) {
      struct sigaction old {};
      if (::sigaction(interrupts[k], nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
      installed_[k] = ::sigaction(interrupts[k], &ours, nullptr) == 0;
    }
  }
  ~interrupt_guard() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (std::size_t k = 0; k < std::size(interrupts); ++k)
      if (installed_[k]) ::sigaction(interrupts[k], &standard, nullptr);
  }
  interrupt_guard(const interrupt_guard&) = delete;
  interrupt_guard& operator=(const interrupt_guard&) = delete;

 private:
  bool installed_[std::size(interrupts)] = {};
};

// The name the handler removes; false when it does not fit the buffer
// (the system takes no longer path either).
bool set_pending(const std::string& name) {
  if (name.size() >= sizeof pending_name) return false;
  std::memcpy(pending_name, name.c_str(), name.size() + 1);
  pending.store(true, std::memory_order_release);
  return true;
}

void clear_pending() { pending.store(false, std::memory_order_release); }

// ------------------------------------------------------------ the write

// The whole of text written to fd; false with errno set on failure.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// The file a chain of symbolic links starting at path ends at (path itself
// when it is no link); it need not exist. 0, or the reason it cannot be
// followed.
int follow_links(std::string& path) {
  std::string text(PATH_MAX, '\0');
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return 0;
    if (hops == 40) return ELOOP;
    const ssize_t got = ::readlink(path.c_str(), text.data(), text.size());
    if (got < 0) return errno;
    if (got == 0 || static_cast<std::size_t>(got) == text.size()) return ENAMETOOLONG;
    const std::string_view link(text.data(), static_cast<std::size_t>(got));
    // A relative link names a file in the folder of the link.
    const std::size_t slash = path.rfind('/');
    if (link.front() == '/' || slash == std::string::npos)
      path.assign(link);
    else
      path.replace(slash + 1, std::string::npos, link);
  }
}

// The folder part of path ("" for the current folder) and the file name.
std::pair<std::string, std::string> split_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// A name for the temporary file beside target, hidden and marked with the
// process and the attempt, within the folder's limit on the length of a
// name: the target's name is shortened (at a character boundary) to fit.
std::string temporary_name(const std::string& target, int attempt) {
  const auto [folder, file] = split_path(target);
  long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  if (limit <= 0) limit = NAME_MAX;
  std::string suffix = ".";
  suffix += std::to_string(::getpid());
  suffix += '.';
  suffix += std::to_string(attempt);
  suffix += ".part";
  const std::size_t room = static_cast<std::size_t>(limit) > suffix.size() + 1
                               ? static_cast<std::size_t>(limit) - suffix.size() - 1
                               : 0;
  std::size_t keep = std::min(file.size(), room);
  // Not in the middle of a UTF-8 sequence.
  while (keep > 0 && keep < file.size() && (static_cast<unsigned char>(file[keep]) & 0xC0) == 0x80) --keep;
  std::string name = folder;
  name += '.';
  name.append(file, 0, keep);
  name += suffix;
  return name;
}

[[noreturn]] void cannot_write(const std::string& name, std::string_view reason) {
  throw program_error("cannot write " + quoted(name, 1024) + ": " + std::string(reason));
}

// Writes the pieces to a temporary file beside target and renames it over
// target. Returns false, with nothing left behind, where the folder takes no
// new file or the file's group cannot be kept: then target is to be
// written in place. Throws on any other failure, target untouched.
bool replace_whole(const std::string& name, const std::string& target, const struct stat* existing,
                   const std::vector<std::string_view>& pieces) {
  const interrupt_guard guard;
  int fd = -1;
  std::string part;
  for (int attempt = 0; fd < 0; ++attempt) {
    part = temporary_name(target, attempt);
    if (!set_pending(part)) return false;
    fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) break;
    const int error = errno;
    clear_pending();
    if (error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG) return false;
    if (error != EEXIST || attempt == 100) cannot_write(name, std::strerror(error));
  }
  auto abandon = [&] {
    ::close(fd);
    ::unlink(part.c_str());
    clear_pending();
  };
  // The replacement keeps the old file's group and permissions.
  if (existing != nullptr) {
    struct stat made {};
    const bool kept =
        ::fstat(fd, &made) == 0 &&
        (made.st_gid == existing->st_gid || ::fchown(fd, static_cast<uid_t>(-1), existing->st_gid) == 0) &&
        ::fchmod(fd, existing->st_mode & 07777) == 0;
    if (!kept) {
      abandon();
      return false;
    }
  }
  bool ok = true;
  for (const std::string_view piece : pieces) ok = ok && write_all(fd, piece);
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(part.c_str(), target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) ::unlink(part.c_str());
  clear_pending();
  if (!ok) cannot_write(name, std::strerror(error));
  return true;
}

// Writes the pieces over what target holds (truncated first), or into the
// new file it names.
void write_in_place(const std::string& name, const std::string& target,
                    const std::vector<std::string_view>& pieces) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) cannot_write(name, std::strerror(errno));
  bool ok = true;
  for (const std::string_view piece : pieces) ok = ok && write_all(fd, piece);
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) cannot_write(name, std::strerror(error));
}

// The file written from its pieces in order (see write_text_file).
void write_pieces(const std::string& name, const std::vector<std::string_view>& pieces) {
  if (name.empty()) cannot_write(name, "the file name is empty");
  std::string target = name;
  if (const int error = follow_links(target)) cannot_write(name, std::strerror(error));
  struct stat existing {};
  const bool exists = ::lstat(target.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) cannot_write(name, std::strerror(errno));
  if (exists && S_ISDIR(existing.st_mode)) cannot_write(name, "it is a directory");
  // Replacing a file would break its other hard links and take it from its
  // owner; a device or a pipe is written, not replaced.
  const bool replaceable =
      !exists || (S_ISREG(existing.st_mode) && existing.st_nlink == 1 && existing.st_uid == ::geteuid());
  if (replaceable) {
    // Replacing would pass over the file's own permissions.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
      cannot_write(name, std::strerror(errno));
    if (replace_whole(name, target, exists ? &existing : nullptr, pieces)) return;
  }
  write_in_place(name, target, pieces);
}

// Lines from first to last of a table, each a blank and one 1PEw.d field per
// column.
void edit_lines(std::string& text, std::size_t first, std::size_t last,
                std::initializer_list<const double*> columns, int w, int d) {
  text.reserve((last - first) * (1 + columns.size() * static_cast<std::size_t>(w) + 1));
  for (std::size_t i = first; i < last; ++i) {
    text += ' ';
    for (const double* c : columns) append_e(text, c[i], w, d);
    text += '\n';
  }
}

// Below this many lines a table is edited on the calling thread alone.
constexpr std::size_t kLinesPerPiece = 1 << 17;
constexpr unsigned kMostPieces = 4;

}  // namespace

void write_text_file(const std::string& name, const std::string& contents) { write_pieces(name, {contents}); }

void write_table(const std::string& name, std::size_t n, std::initializer_list<const double*> columns, int w,
                 int d) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const auto pieces =
      static_cast<unsigned>(std::min<std::size_t>({n / kLinesPerPiece + 1, cores, kMostPieces}));
  std::vector<std::string> text(pieces);
  auto bound = [&](unsigned k) { return n / pieces * k + std::min<std::size_t>(k, n % pieces); };
  // Each piece on a thread of its own but the first, which the calling
  // thread edits; a piece whose thread cannot be started is edited here.
  std::vector<std::thread> helpers;
  std::vector<std::exception_ptr> failure(pieces);
  for (unsigned k = 1; k < pieces; ++k) {
    auto job = [&, k] {
      try {
        edit_lines(text[k], bound(k), bound(k + 1), columns, w, d);
      } catch (...) {
        failure[k] = std::current_exception();
      }
    };
    try {
      helpers.emplace_back(job);
    } catch (const std::system_error&) {
      job();
    }
  }
  try {
    edit_lines(text[0], 0, bound(1), columns, w, d);
  } catch (...) {
    failure[0] = std::current_exception();
  }
  for (std::thread& t : helpers) t.join();
  for (const std::exception_ptr& e : failure)
    if (e) std::rethrow_exception(e);
  // The table is complete before any file is made: an interrupt while it is
  // edited leaves nothing to remove.
  write_pieces(name, std::vector<std::string_view>(text.begin(), text.end()));
}

}  // namespace console
