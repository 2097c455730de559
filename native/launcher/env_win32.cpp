// The environment of a Windows process is UTF-16 and may hold empty values;
// the C runtime's narrow copy can do neither, so it is read and changed
// through the process's own block, the C runtime's copy kept in step.
#include <stdlib.h>
#include <windows.h>

#include "launcher/env_os.h"

namespace velmor::os {

namespace {

std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace

std::optional<std::string> get_env(const char* name) {
  const std::wstring key = wide(name);
  ::SetLastError(ERROR_SUCCESS);
  DWORD n = ::GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (n == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  // The value may change between the two calls: ask until it fits.
  for (;;) {
    std::wstring value(n, L'\0');
    const DWORD got = ::GetEnvironmentVariableW(key.c_str(), value.data(), n);
    if (got == 0) return ::GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
    if (got < n) {
      value.resize(got);
      return narrow(value);
    }
    n = got;
  }
}

void set_env(const char* name, const std::string& value) {
  const std::wstring key = wide(name);
  const std::wstring v = wide(value);
  ::SetEnvironmentVariableW(key.c_str(), v.c_str());
  if (!v.empty()) ::_wputenv_s(key.c_str(), v.c_str());  // an empty one would remove it there
}

void unset_env(const char* name) {
  const std::wstring key = wide(name);
  ::_wputenv_s(key.c_str(), L"");
  ::SetEnvironmentVariableW(key.c_str(), nullptr);
}

}  // namespace velmor::os
