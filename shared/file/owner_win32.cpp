// Owners of files on Windows: the owner SID of a security descriptor, told apart from the
// user running (and Administrators) and the system, and whether a volume keeps owners at all.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which these need.
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "shared/file/owner_win32.h"

namespace gau::win32 {

namespace {

std::vector<BYTE> CopyOf(PSID sid) {
  const DWORD length = ::GetLengthSid(sid);
  const BYTE* bytes = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(bytes, bytes + length);
}

std::vector<BYTE> WellKnown(WELL_KNOWN_SID_TYPE type) {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!::CreateWellKnownSid(type, nullptr, sid.data(), &size)) {
    return {};
  }
  sid.resize(size);
  return sid;
}

// The SID of the user this process runs as, from its token; empty where it cannot be read.
std::vector<BYTE> RunningUser() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return {};
  }
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  std::vector<BYTE> sid;
  if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    sid = CopyOf(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  }
  ::CloseHandle(token);
  return sid;
}

// The SIDs whose owners count as the user running or the system, read once.
struct KnownOwners {
  std::vector<BYTE> user = RunningUser();
  std::vector<BYTE> administrators = WellKnown(WinBuiltinAdministratorsSid);
  std::vector<BYTE> system = WellKnown(WinLocalSystemSid);
};

bool Is(PSID sid, std::vector<BYTE>& known) {
  return !known.empty() && ::EqualSid(sid, known.data());
}

// The numbers given to other owners so far: the same SID gets the same number.
class OtherOwners {
 public:
  OtherOwners() { ::InitializeCriticalSection(&lock_); }
  ~OtherOwners() { ::DeleteCriticalSection(&lock_); }
  OtherOwners(const OtherOwners&) = delete;
  OtherOwners& operator=(const OtherOwners&) = delete;

  std::uint32_t NumberOf(PSID sid) {
    ::EnterCriticalSection(&lock_);
    std::size_t i = 0;
    while (i < met_.size() && !::EqualSid(sid, met_[i].data())) {
      ++i;
    }
    if (i == met_.size()) {
      met_.push_back(CopyOf(sid));
    }
    ::LeaveCriticalSection(&lock_);
    return static_cast<std::uint32_t>(kRunningOwner + 1 + i);
  }

 private:
  CRITICAL_SECTION lock_;
  std::vector<std::vector<BYTE>> met_;
};

std::string Utf8(const std::wstring& text) {
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                          nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes,
                          nullptr, nullptr);
  }
  return out;
}

// "DOMAIN\name" where the system can name the account, else the SID as text ("S-1-5-...").
std::string AccountOf(PSID sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD nameLength = 256;
  DWORD domainLength = 256;
  SID_NAME_USE use{};
  if (::LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use)) {
    const std::wstring prefix = domainLength > 0 ? std::wstring(domain) + L"\\" : std::wstring();
    return Utf8(prefix + name);
  }
  wchar_t* text = nullptr;
  std::string account = "(unknown)";
  if (::ConvertSidToStringSidW(sid, &text)) {
    account = Utf8(text);
    ::LocalFree(text);
  }
  return account;
}

// Whether the volume that holds `path` keeps owners and access lists.
bool VolumeKeepsOwners(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  wchar_t root[MAX_PATH + 1];
  DWORD flags = 0;
  if (ec || !::GetVolumePathNameW(full.c_str(), root, MAX_PATH + 1) ||
      !::GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
    return true;  // read the owner as the file has it
  }
  return (flags & FILE_PERSISTENT_ACLS) != 0;
}

}  // namespace

FileOwner OwnerOfSid(void* sid) {
  static KnownOwners known;
  static OtherOwners others;
  FileOwner owner;
  owner.known = true;
  if (Is(sid, known.user) || Is(sid, known.administrators)) {
    owner.user = kRunningOwner;
  } else if (Is(sid, known.system)) {
    owner.user = kSystemOwner;
  } else {
    owner.user = others.NumberOf(sid);
    owner.account = AccountOf(sid);
  }
  return owner;
}

FileError OwnerOfHandle(void* handle, const std::filesystem::path& path, FileOwner& owner) {
  owner = {};
  if (!VolumeKeepsOwners(path)) {
    return {};
  }
  PSID sid = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = ::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &sid,
                                        nullptr, nullptr, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) {
    return {FileErrorKind::kIoError,
            "its owner cannot be read (system error " + std::to_string(error) + ")"};
  }
  if (sid != nullptr) {
    owner = OwnerOfSid(sid);
  }
  ::LocalFree(descriptor);
  return {};
}

}  // namespace gau::win32
