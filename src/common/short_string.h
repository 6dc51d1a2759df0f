#pragma once
// A byte string of at most 255 bytes kept inline, so that passing bytes from
// one pipeline stage to the next never touches the heap.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vistrel {

class ShortString {
 public:
  static constexpr std::size_t Capacity = 255;

  ShortString() = default;
  explicit ShortString(char c) { Append(c); }
  ShortString(std::string_view s) { Append(s); }  // NOLINT: implicit on purpose
  ShortString(const char* s) : ShortString(std::string_view(s)) {}

  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  const char* data() const { return buf_; }
  char operator[](std::size_t i) const { return buf_[i]; }
  const char* begin() const { return buf_; }
  const char* end() const { return buf_ + len_; }
  std::string_view view() const { return {buf_, len_}; }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(buf_, len_); }

  void clear() { len_ = 0; }
  // Bytes beyond the capacity are cut off, as a Pascal short string does.
  void Append(char c) {
    if (len_ < Capacity) buf_[len_++] = c;
  }
  void Append(std::string_view s) {
    std::size_t n = s.size();
    if (n > Capacity - len_) n = Capacity - len_;
    std::memcpy(buf_ + len_, s.data(), n);
    len_ = static_cast<uint8_t>(len_ + n);
  }
  ShortString& operator+=(char c) {
    Append(c);
    return *this;
  }
  ShortString& operator+=(std::string_view s) {
    Append(s);
    return *this;
  }
  friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }

 private:
  uint8_t len_ = 0;
  char buf_[Capacity];
};

}  // namespace vistrel
