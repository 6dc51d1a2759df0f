#include "shell/settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "common/files.h"
#include "common/types.h"
#include "platform/dialogs.h"
#include "terminal/screen.h"

namespace vistrel {

namespace {

constexpr const char* kConfigFileName = "Vistrel.cfg";
constexpr std::string_view kVersionMark = "v3";
const char* const kCreateDirFailed = "\r      Failed to create config directory      \r";
const char* const kWriteFailed = "\r      Failed to write to config file      \r";

bool IsBlank(unsigned char C) {
  return C <= 0x20;
}

int32_t ClampVolume(int32_t V) {
  return V < 0 ? 0 : (V > 100 ? 100 : V);
}

bool WriteAll(int Fd, std::string_view Data) {
  while (!Data.empty()) {
    ssize_t n = ::write(Fd, Data.data(), Data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    Data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string DirectoryOf(const std::string& Path) {
  size_t slash = Path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return Path.substr(0, slash);
}

bool IsDirectory(const std::string& Path) {
  struct stat st;
  return ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p: every missing directory of Dir, from the top down.
bool ForceDirectories(const std::string& Dir) {
  if (IsDirectory(Dir)) return true;
  for (size_t i = 1; i <= Dir.size(); ++i) {
    if (i < Dir.size() && Dir[i] != '/') continue;
    std::string part = Dir.substr(0, i);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return IsDirectory(Dir);
}

// The file that a save replaces: the target of a symbolic link at Path, so a
// settings file kept elsewhere and linked in stays linked.
std::string SaveTarget(const std::string& Path) {
  struct stat st;
  if (::lstat(Path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = ::realpath(Path.c_str(), nullptr);
    if (real) {
      std::string target = real;
      ::free(real);
      return target;
    }
  }
  return Path;
}

// How an attempt to replace the settings file through a new file ended.
enum class TReplace {
  Done,     // the new file stands in the old one's place
  Failed,   // writing failed; the old file is as it was
  NotHere,  // no new file that could stand in for the old one can be made
};

// Writes Text to a new file beside Target and renames it over Target, so the
// file is replaced whole or not at all. Old is the file being replaced, if
// any: the new one gets its owner and mode, or is not made.
TReplace ReplaceFile(const std::string& Target, std::string_view Text, const struct stat* Old) {
  std::string temp = Target + ".XXXXXX";
  TFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.Valid()) return TReplace::NotHere;
  auto give_up = [&temp](TReplace Why) {
    ::unlink(temp.c_str());
    return Why;
  };
  if (Old) {
    struct stat made;
    const bool same_owner =
        ::fstat(fd.Get(), &made) == 0 && made.st_uid == Old->st_uid && made.st_gid == Old->st_gid;
    if (!same_owner && ::fchown(fd.Get(), Old->st_uid, Old->st_gid) != 0)
      return give_up(TReplace::NotHere);
    if (::fchmod(fd.Get(), Old->st_mode & 07777) != 0) return give_up(TReplace::NotHere);
  }
  bool ok = WriteAll(fd.Get(), Text) && ::fsync(fd.Get()) == 0;
  ok = fd.Close() && ok;
  if (!ok) return give_up(TReplace::Failed);
  if (::rename(temp.c_str(), Target.c_str()) != 0) return give_up(TReplace::NotHere);
  // Makes the rename itself durable; the new file is complete either way.
  TFd dir(::open(DirectoryOf(Target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Valid()) ::fsync(dir.Get());
  return TReplace::Done;
}

// Rewrites the file in place through Fd, or creates Target when Fd is not
// open: what is written before a failure stays in the file.
bool RewriteFile(TFd Fd, const std::string& Target, std::string_view Text) {
  if (!Fd.Valid()) Fd = TFd(OpenWithoutWaiting(Target, O_WRONLY | O_CREAT | O_EXCL, 0600));
  bool ok = Fd.Valid() && ::ftruncate(Fd.Get(), 0) == 0 && WriteAll(Fd.Get(), Text) &&
            ::fsync(Fd.Get()) == 0;
  return Fd.Close() && ok;
}

// Puts Text into the settings file Target. An existing file must be a regular
// file the user may write, as for any rewrite; it is replaced through a new
// file where one can stand in for it, else rewritten in place (a folder the
// user may not write in, a file of another owner).
bool WriteConfigFile(const std::string& Target, std::string_view Text) {
  struct stat old;
  TFd current = OpenRegularFile(Target, old, O_WRONLY);
  if (!current.Valid() && errno != ENOENT) return false;
  switch (ReplaceFile(Target, Text, current.Valid() ? &old : nullptr)) {
    case TReplace::Done: return true;
    case TReplace::Failed: return false;
    case TReplace::NotHere: break;
  }
  return RewriteFile(std::move(current), Target, Text);
}

}  // namespace

bool ParseDecimal(std::string_view S, int32_t& Value) {
  bool negative = false;
  if (!S.empty() && (S[0] == '+' || S[0] == '-')) {
    negative = S[0] == '-';
    S.remove_prefix(1);
  }
  if (S.empty()) return false;
  const uint64_t limit = negative ? 2147483648u : 2147483647u;
  uint64_t magnitude = 0;
  for (char c : S) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    if (magnitude > limit) return false;
  }
  Value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                   : static_cast<int32_t>(magnitude);
  return true;
}

void TTextReader::SkipLineEnd() {
  if (AtEnd()) return;
  if (text_[pos_] == '\r') {
    ++pos_;
    if (!AtEnd() && text_[pos_] == '\n') ++pos_;
  } else if (text_[pos_] == '\n') {
    ++pos_;
  }
}

std::string_view TTextReader::ReadLine() {
  size_t end = text_.find_first_of("\r\n", pos_);
  if (end == std::string_view::npos) end = text_.size();
  std::string_view line = text_.substr(pos_, end - pos_);
  pos_ = end;
  SkipLineEnd();
  return line;
}

bool TTextReader::ReadInteger(int32_t& Value) {
  while (!AtEnd() && IsBlank(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  if (AtEnd()) {
    Value = 0;
    return true;
  }
  size_t start = pos_;
  while (!AtEnd() && !IsBlank(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  if (!ParseDecimal(text_.substr(start, pos_ - start), Value)) return false;
  ReadLine();  // drops a comment after the number, with its line end
  return true;
}

bool ReadSmallFile(const std::string& Path, std::string& Text, size_t MaxBytes) {
  struct stat st;
  TFd fd = OpenRegularFile(Path, st);
  if (!fd.Valid()) return false;
  Text.clear();
  char buf[4096];
  while (Text.size() < MaxBytes) {
    size_t want = std::min(sizeof buf, MaxBytes - Text.size());
    ssize_t n = ::read(fd.Get(), buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    Text.append(buf, static_cast<size_t>(n));
  }
  return fd.Close();
}

std::string ConfigFilePath() {
  std::string dir;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) {
    dir = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* pw = ::getpwuid(::getuid());
      home = pw ? pw->pw_dir : "";
    }
    dir = std::string(home);
    if (dir.empty() || dir.back() != '/') dir += '/';
    dir += ".config";
  }
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + kConfigFileName;
}

namespace {

// The reading steps in file order; returns at the first value that is no
// integer, leaving the later targets as they were.
void ReadConfigValues(std::string_view Text, TConfigValues& V) {
  TTextReader r(Text);
  int32_t n = 0;
  if (r.ReadLine() == kVersionMark) {
    V.PortName = std::string(r.ReadLine());
    if (!r.ReadInteger(V.PortBaud)) return;
    V.FontName = std::string(r.ReadLine());
    if (!r.ReadInteger(V.FontSize)) return;
    V.AutoSize = false;  // the stored cell size must stick, not the font's own
    if (!r.ReadInteger(n)) return;
    if (CellWidthUsable(n)) V.CellWidth = n;
    if (!r.ReadInteger(n)) return;
    if (CellHeightUsable(n)) V.CellHeight = n;
    V.AutoSize = true;

    if (!r.ReadInteger(n)) return;
    if (n >= 1 && n <= 8) V.FontColour = n;
    if (n == 8) V.SwapBW = true;
    V.DefaultFg = (n >= 1 && n <= 7) ? n : 7;
    V.CurAttrFg = V.DefaultFg;

    if (!r.ReadInteger(n)) return;
    if (n >= 0 && n <= 2) {
      V.DimCheck = n;
      V.DimMode = n;
    } else {
      V.DimMode = 0;
    }
  }
  if (!r.ReadInteger(n)) return;
  V.BellVolume = ClampVolume(n);
}

}  // namespace

void ParseConfigValues(std::string_view Text, TConfigValues& V) {
  ReadConfigValues(Text, V);
  V.AutoSize = true;
}

TConfigFound LoadConfigValues(const std::string& Path, TConfigValues& V) {
  struct stat st;
  if (::stat(Path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
    return TConfigFound::NoFile;
  std::string text;
  const bool read = ReadSmallFile(Path, text);
  if (read) ReadConfigValues(text, V);
  V.AutoSize = true;
  return read ? TConfigFound::Read : TConfigFound::Unreadable;
}

std::string FormatConfigValues(const TConfigValues& V) {
  std::string s;
  auto line = [&s](std::string_view Text) {
    s += Text;
    s += '\n';
  };
  line(kVersionMark);
  line(V.PortName);
  line(std::to_string(V.PortBaud));
  line(V.FontName);
  line(std::to_string(V.FontSize));
  line(std::to_string(V.CellWidth));
  line(std::to_string(V.CellHeight));
  line(std::to_string(V.SwapBW ? 8 : V.DefaultFg));
  line(std::to_string(V.DimMode));
  line(std::to_string(V.BellVolume));
  return s;
}

void CaptureConfigGlobals(TConfigValues& V) {
  V.PortName = CommPort.PortName;
  V.PortBaud = CommPort.PortBaud;
  V.SwapBW = SwapBW;
  V.DefaultFg = DefaultFg;
  V.CurAttrFg = CurAttr.Fg;
  V.DimMode = DimMode;
  V.BellVolume = BellVolume.load();
}

void ApplyConfigGlobals(const TConfigValues& V) {
  CommPort.PortName = V.PortName;
  CommPort.PortBaud = V.PortBaud;
  SwapBW = V.SwapBW;
  DefaultFg = V.DefaultFg;
  CurAttr.Fg = V.CurAttrFg;
  DimMode = V.DimMode;
  BellVolume.store(static_cast<uint8_t>(ClampVolume(V.BellVolume)));
}

void SaveConfigValues(const std::string& Path, const TConfigValues& V, TConfigFound Found) {
  if (Found == TConfigFound::Unreadable) {
    ShowMessage(kWriteFailed);
    return;
  }
  std::string target = SaveTarget(Path);
  if (!ForceDirectories(DirectoryOf(target))) {
    ShowMessage(kCreateDirFailed);
    return;
  }
  if (!WriteConfigFile(target, FormatConfigValues(V))) ShowMessage(kWriteFailed);
}

}  // namespace vistrel
