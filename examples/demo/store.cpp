/*
 * Holds a JSON object in memory and mirrors it to a file. A change is built on a copy, written in
 * full through a temporary file and a rename, and taken into memory once that has succeeded.
 * load() has to run before changes: without it the store starts empty and the first change would
 * replace the existing file's content. load() also decides whether writing is refused, and
 * commit(), the common end of set() and remove(), checks that decision.
 */
#include "store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

namespace demo {

namespace fs = std::filesystem;
using velmor::peer::Json;

namespace {

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Closes the descriptor and removes the temporary file unless released.
class TempFile {
 public:
  explicit TempFile(std::string path_template) : path_(std::move(path_template)) {
    // mkstemp fills in the trailing XXXXXX inside this buffer, so path_ holds the real file name
    // afterwards.
    fd_ = ::mkstemp(path_.data());
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!released_) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  bool close() {
    // The member is cleared even when closing fails, so the destructor cannot close a number that
    // may by then belong to another file.
    int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0;
  }
  void release() { released_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool released_ = false;
};

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // A write may take part of the data: if 4 of 10 bytes go out, the next round sends the other
    // 6.
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool write_atomically(const fs::path& file, std::string_view text, std::string& error) {
  fs::path dir = file.parent_path();
  std::error_code ec;
  if (!dir.empty() && !fs::exists(dir, ec)) {
    if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
    // The folder holds the user's data: private to them.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      error = errno_text(("cannot create " + dir.string()).c_str());
      return false;
    }
  }
  TempFile tmp(file.string() + ".XXXXXX");  // mode 0600
  if (tmp.fd() < 0) {
    error = errno_text(("cannot write in " + dir.string()).c_str());
    return false;
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the new name on
  // an incomplete file.
  if (!write_all(tmp.fd(), text) || ::fsync(tmp.fd()) != 0 || !tmp.close()) {
    error = errno_text(("cannot write " + tmp.path()).c_str());
    return false;
  }
  if (::rename(tmp.path().c_str(), file.c_str()) != 0) {
    error = errno_text(("cannot replace " + file.string()).c_str());
    return false;
  }
  // The temporary name is gone after the rename, so the destructor has nothing left to unlink.
  tmp.release();
  // Make the rename itself durable.
  if (int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace

Store::Store(fs::path file) : file_(std::move(file)) {}

std::string Store::load() {
  data_ = Json::object();
  blocked_.clear();
  std::error_code ec;
  if (!fs::exists(file_, ec)) return {};
  std::ifstream in(file_, std::ios::binary);
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  auto parsed = in ? Json::parse(text) : std::nullopt;
  if (parsed && parsed->is_object()) {
    data_ = std::move(*parsed);
    return {};
  }
  // Whatever is there may still matter to the user: keep it out of the way
  // of the next write instead of replacing it.
  fs::path aside = file_;
  aside += ".corrupt";
  fs::rename(file_, aside, ec);
  if (ec) {
    blocked_ = file_.string() + " is not a readable JSON object and cannot be moved aside: " + ec.message();
    return blocked_;
  }
  return file_.string() + " was not a readable JSON object; it was moved to " + aside.string();
}

Json Store::get(std::string_view key) const { return data_[key]; }

bool Store::set(const std::string& key, Json value, std::string& error) {
  Json next = data_;
  next.set(key, std::move(value));
  return commit(std::move(next), error);
}

bool Store::remove(std::string_view key, std::string& error) {
  // Removing an absent key succeeds without a write, even while changes are refused.
  if (!data_.contains(key)) return true;
  Json next = Json::object();
  for (const auto& [k, v] : data_.as_object())
    if (k != key) next.set(k, v);
  return commit(std::move(next), error);
}

bool Store::commit(Json next, std::string& error) {
  if (!blocked_.empty()) {
    error = blocked_;
    return false;
  }
  if (!write_atomically(file_, next.dump() + "\n", error)) return false;
  data_ = std::move(next);
  return true;
}

}  // namespace demo
