// The demo's settings store: one JSON object in a file, key to any JSON
// value. Every change is written at once, atomically (temporary file in the
// same folder, then rename), so the file always holds either the old or the
// new state, never a half-written one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "velmor/json.h"

namespace demo {

class Store {
 public:
  explicit Store(std::filesystem::path file);

  // Reads the file. A missing file is an empty store. A file that does not
  // hold a JSON object is renamed to "<file>.corrupt" (so its content is
  // not overwritten by the next change) and the store starts empty; when it
  // cannot be moved, changes are refused. Returns a note for the user when
  // either happened, else the empty text.
  std::string load();

  // The value, or null when the key is absent.
  velmor::peer::Json get(std::string_view key) const;
  // The whole store as one object.
  const velmor::peer::Json& all() const { return data_; }

  // Change, then write. When writing fails the store keeps its previous
  // state and the error says why.
  bool set(const std::string& key, velmor::peer::Json value, std::string& error);
  bool remove(std::string_view key, std::string& error);

  const std::filesystem::path& file() const { return file_; }

 private:
  bool commit(velmor::peer::Json next, std::string& error);

  std::filesystem::path file_;
  velmor::peer::Json data_ = velmor::peer::Json::object();
  std::string blocked_;  // why changes are refused, when they are
};

}  // namespace demo
